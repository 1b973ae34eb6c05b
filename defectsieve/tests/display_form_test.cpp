// frmDisplay, "DefectSieve Settings", driven the way a user fills it: what is stored
// and under which keys, what comes back at the next opening, what a formula fills in,
// and every refused entry with its message and the field it puts the user back into.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velmora/framework/forms.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::defectsieve {
namespace {

using host::testing::MessageBoxes;
using velmora::testing::InUserLocale;

// Default that GetAppSetting returns for a key that was never written, so a test can tell "never
// stored" apart from an empty stored value.
constexpr const char* kNotStored = "(not stored)";

// Reads `key` from the "Parameters" section under "DefectSieve", giving kNotStored when the key is
// absent.
std::string Stored(const char* key) { return GetAppSetting("DefectSieve", "Parameters", key, kNotStored); }

class DisplayFormTest : public ::testing::Test {
 protected:
  // Each test opens the same mzML file first, so the DefectSieve script has a spectrum to run on.
  void SetUp() override { host_->Open("qexactive_dda_metabolomics.mzML"); }

  ScriptedUi& ui() { return host_->ui(); }
  // Actions queued on the returned object play against frmDisplay only once Run starts the script,
  // in the order they were queued.
  ScriptedUi::FormActions& Dialog() { return ui().On("frmDisplay"); }

  // Plays the queued actions, then checks the script ended, that is, the dialog was closed with OK
  // or Cancel and nothing is left waiting.
  void Run() {
    host_->Run("DefectSieve");
    ui().ExpectFinished();
  }

  // The form's field that holds the focus now.
  static ScriptedUi::FormActions& ExpectFocus(ScriptedUi::FormActions& dialog, std::string name) {
    // Inspect runs its check on the live form at this point in the queue; a failed ASSERT_NE only
    // leaves the lambda, so the name check is skipped rather than dereferencing null.
    return dialog.Inspect("focus on " + name, [name](Form& form) {
      ASSERT_NE(form.ActiveControl(), nullptr);
      EXPECT_EQ(form.ActiveControl()->Name(), name);
    });
  }

  // Each test gets its own host through the fixture.
  std::unique_ptr<host::testing::ScriptTestHost> host_ = std::make_unique<host::testing::ScriptTestHost>();
};

TEST_F(DisplayFormTest, ConfirmedEntriesAreStoredUnderTheirKeysAndComeBackNextTime) {
  // First opening: the nominal mass and start mass are empty, the other numbers show 0, and
  // dynamic calculation is ticked.
  Dialog()
      .Expect("txtNomialMass", "Text", "")
      .Expect("txtTolerance", "Text", "0")
      .Expect("txtMassDefect", "Text", "0")
      .Expect("txtResolution", "Text", "0")
      .Expect("chkUseMassRange", "Value", "0")
      .Expect("txtStartMass", "Text", "")
      .Expect("chkUseDynamic", "Value", "1")
      .Expect("txtParentFormula", "Text", "")
      .Set("txtNomialMass", "408")
      .Set("txtMassDefect", InUserLocale("287.5"))
      .Set("txtTolerance", InUserLocale("12.5"))
      .Set("txtResolution", "")
      .Check("chkUseMassRange", 1)
      .Set("txtStartMass", "300")
      .Set("txtStopMass", "700")
      .Check("chkUseDynamic", 0)
      .Click("cmdOk");
  Run();
  // A blank resolution is stored as "0", and tolerance and defect are stored as locale text, so
  // "12.5" may be kept as "12,5".
  const std::vector<std::pair<const char*, std::string>> stored = {
      {"Nomial Mass", "408"},     {"Tolerance", InUserLocale("12.5")}, {"Mass Defect", InUserLocale("287.5")},
      {"Use Mass Range", "1"},    {"Res Factor", "0"},                 {"Start Mass", "300"},
      {"Stop Mass", "700"},       {"Use Dynamic Calc", "0"},
  };
  // The streamed key names which entry failed.
  for (const auto& [key, value] : stored) EXPECT_EQ(Stored(key), value) << key;

  // The last confirmed entries are the next defaults; the formula starts empty.
  Dialog()
      .Expect("txtNomialMass", "Text", "408")
      .Expect("txtTolerance", "Text", InUserLocale("12.5"))
      .Expect("txtResolution", "Text", "0")
      .Expect("chkUseMassRange", "Value", "1")
      .Expect("txtStartMass", "Text", "300")
      .Expect("txtStopMass", "Text", "700")
      .Expect("chkUseDynamic", "Value", "0")
      .Expect("txtParentFormula", "Text", "")
      .Check("chkUseMassRange", 0)
      .Click("cmdOk");
  Run();
  // Unticking the range stores -1 for both masses, and the next opening shows -1 as empty fields.
  EXPECT_EQ(Stored("Start Mass"), "-1");
  EXPECT_EQ(Stored("Stop Mass"), "-1");
  EXPECT_EQ(Stored("Use Mass Range"), "0");

  // A clear range box leaves the range fields empty, also once it is ticked again.
  Dialog()
      .Expect("txtStartMass", "Text", "")
      .Check("chkUseMassRange", 1)
      .Expect("txtStartMass", "Text", "")
      .Expect("txtStopMass", "Text", "")
      .Click("cmdCancel");
  Run();
  // Neither OK nor Cancel showed any message box during the whole test.
  EXPECT_TRUE(MessageBoxes(ui()).empty());
}

TEST_F(DisplayFormTest, AFormulaFillsInItsNominalMassAndItsSignedDefect) {
  struct Case {
    const char* formula;
    const char* nominal;  // what the fields show afterwards
    const char* defect;
    bool explained;       // the line under the formula says why nothing changed
  };
  // The defect field is in mDa above the nominal mass; for example, C24H40O5 at 408.2875744 gives
  // (408.2875744 − 408) × 1000 = 287.57439.
  const Case cases[] = {
      {"C24H40O5", "408", "287.57439", false},
      // Below its nominal mass: hexachlorobenzene, 281.8131 against 282 (the host's
      // table holds the older chlorine mass 34.96885273; with 34.968852682: -186.88391).
      {"C6Cl6", "282", "-186.88362", false},
      // Invalid on the way (or for good): the last valid masses stay, with the reason.
      {"C6Cl6Xq", "282", "-186.88362", true},
      {"", "282", "-186.88362", false},
  };
  // One dialog serves all cases in order, so the invalid and empty formulas are checked against
  // the C6Cl6 values left by the case before them.
  auto& dialog = Dialog();
  for (const auto& c : cases) {
    dialog.Set("txtParentFormula", c.formula)
        .Expect("txtNomialMass", "Text", c.nominal)
        .Expect("txtMassDefect", "Text", InUserLocale(c.defect))
        .Inspect(std::string("status after ") + c.formula, [c](Form& form) {
          EXPECT_EQ(form.Get<Label>("lblFormulaStatus").Caption().empty(), !c.explained) << c.formula;
        });
  }
  dialog.Click("cmdCancel");
  Run();
  // Cancel stores nothing, so the defect filled in by a formula never reaches the settings.
  EXPECT_EQ(Stored("Mass Defect"), kNotStored);
}

TEST_F(DisplayFormTest, EachRefusedEntryNamesTheFieldAndKeepsTheDialogOpen) {
  struct Case {
    std::vector<std::pair<const char*, std::string>> fields;  // typed over a valid set
    bool range;
    bool dynamic;
    const char* message;
    const char* focus;  // empty: the focus stays where it was
  };
  // The range and dynamic flags tick their boxes only where a check depends on them; start and
  // stop masses are checked only with the range ticked. Messages are compared verbatim.
  const Case cases[] = {
      {{{"txtNomialMass", ""}}, false, false, "Please specify a nomial mass", "txtParentFormula"},
      {{{"txtNomialMass", "four"}}, false, false, "Please ensure the nomail mass is a numeric value",
       "txtParentFormula"},
      {{{"txtNomialMass", "0"}}, false, true,
       "Please specify a nominal mass greater than zero for the dynamic mass defect calculation", "txtParentFormula"},
      {{{"txtTolerance", ""}}, false, false, "Please specify the tolerance", "txtTolerance"},
      {{{"txtTolerance", "5 mDa"}}, false, false, "Please ensure tolerance is a numeric value", "txtTolerance"},
      {{{"txtTolerance", "0"}}, false, false, "Please ensure tolerance is greater than zero", "txtTolerance"},
      {{{"txtTolerance", "-5"}}, false, false, "Please ensure tolerance is greater than zero", "txtTolerance"},
      {{{"txtMassDefect", ""}}, false, false, "Please specify the mass defect", "txtMassDefect"},
      {{{"txtMassDefect", "high"}}, false, false, "Please ensure the mass defect is a numeric value",
       "txtMassDefect"},
      {{{"txtResolution", "x10"}}, false, false,
       "Please enture that the resolution factor is a numeric value, or is left blank.", ""},
      {{{"txtStartMass", ""}}, true, false, "Please specify a start mass", "txtStartMass"},
      {{{"txtStartMass", "low"}}, true, false, "Please specify a numeric value for the start mass", "txtStartMass"},
      {{{"txtStopMass", ""}}, true, false, "Please specify a stop mass", "txtStopMass"},
      {{{"txtStopMass", "high"}}, true, false, "Please specify a numeric value for the stop mass", "txtStopMass"},
      {{{"txtStartMass", "500"}, {"txtStopMass", "200"}}, true, false, "The start mass is greater than the stop mass",
       "txtStartMass"},
  };
  for (const auto& c : cases) {
    // Every case starts from a set that would pass, so only the fields a case overrides can cause
    // the refusal.
    auto& dialog = Dialog()
                       .Set("txtNomialMass", "408")
                       .Set("txtMassDefect", InUserLocale("287.6"))
                       .Set("txtTolerance", "20")
                       .Set("txtResolution", "0")
                       .Check("chkUseMassRange", c.range ? 1 : 0)
                       .Set("txtStartMass", "300")
                       .Set("txtStopMass", "700")
                       .Check("chkUseDynamic", c.dynamic ? 1 : 0);
    for (const auto& [field, text] : c.fields) dialog.Set(field, text);
    // Clicking the formula box first gives a known focus; a case with an empty focus expects it to
    // stay there after OK is refused.
    dialog.Click("txtParentFormula").Click("cmdOk");
    // An empty focus string skips the focus check.
    if (*c.focus != '\0') ExpectFocus(dialog, c.focus);
    // What the user typed is still there.
    for (const auto& [field, text] : c.fields) dialog.Expect(field, "Text", text);
    // The refused dialog stays open, so Cancel is needed before Run can finish.
    dialog.Click("cmdCancel");
    Run();
    const auto boxes = MessageBoxes(ui());
    ASSERT_FALSE(boxes.empty()) << c.message;
    EXPECT_EQ(boxes.back().text, c.message);
    EXPECT_EQ(boxes.back().title, "DefectSieve");
    EXPECT_EQ(boxes.back().icon, "Exclamation");
    // No case got past OK, so nothing was stored.
    EXPECT_EQ(Stored("Tolerance"), kNotStored) << c.message;
  }
  // Message boxes pile up across runs; exactly one per case proves that each refusal showed a
  // single box.
  EXPECT_EQ(MessageBoxes(ui()).size(), std::size(cases));
}

}  // namespace
}  // namespace velmora::defectsieve
