// The calculator window as a user drives it: through the scripted driver, with the
// settings kept in a private VELMORA_HOME, and the real plug-in loaded the way the
// host loads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "process_class.h"
#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/list_controls.h"
#include "velmora/framework/forms/text_box.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/app/host_runtime.h"
#include "velmora/host/platform/platform.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/scripted_ui.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::amountcalc {
namespace {

const char kWindow[] = "AmountCalc";

std::string Setting(const char* key) { return GetAppSetting("AmountCalc", "Main", key, "(not stored)"); }

class AmountCalcFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_ = std::make_shared<ScriptedUi>();
    SetCurrentUi(ui_);
  }
  void TearDown() override { SetCurrentUi(nullptr); }

  void Run() {
    ProcessClass process;
    process.Invoke("ProcessActive");
    ui_->ExpectFinished();
  }

  // The texts of the message boxes the user saw, with their titles.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const TranscriptEntry& entry : host::testing::MessageBoxes(*ui_)) {
      EXPECT_EQ(entry.title, "Error");
      EXPECT_EQ(entry.buttons, "OK");
      texts.push_back(entry.text);
    }
    return texts;
  }

  static std::function<void(Form&)> Result(std::string expected) {
    return [expected](Form& form) {
      EXPECT_EQ(form.Get<TextBox>("ConvertToText").Text(), velmora::testing::InUserLocale(expected));
    };
  }

  // 2 nmol to ng at MW 500 by the button (exactly 1000), then 2.5 by Enter (above 1000).
  static ScriptedUi::FormActions& ConvertNanomolesToNanograms(ScriptedUi::FormActions& window) {
    return window.Set("ConvertFromEdit", "2")
        .Choose("FromWeightCombo", "nmol")
        .Choose("ToWeightCombo", "ng")
        .Set("MWEdit", "500")
        .Click("Convert")
        .Inspect("exactly 1000", Result("1000.000"))
        .Set("ConvertFromEdit", velmora::testing::InUserLocale("2.5"))
        .Key("ConvertFromEdit", "Enter")
        .Inspect("above 1000", Result("1.250e+3"));
  }

  host::ScopedVelmoraHome home_;
  std::shared_ptr<ScriptedUi> ui_;
};

TEST_F(AmountCalcFormTest, ConvertsAndRemembersTheEntries) {
  auto& window = ui_->On(kWindow).Inspect("defaults of a first run", [](Form& form) {
    EXPECT_EQ(form.Caption(), "AmountCalc");
    EXPECT_EQ(form.Get<TextBox>("ConvertFromEdit").Text(), "");
    EXPECT_EQ(form.Get<ComboBox>("FromWeightCombo").Text(), "g");
    EXPECT_EQ(form.Get<TextBox>("FromVolumeEdit").Text(), testing::InUserLocale("1.0"));
    EXPECT_EQ(form.Get<ComboBox>("FromVolumeCombo").Text(), " ");
    EXPECT_EQ(form.Get<ComboBox>("ToWeightCombo").Text(), "g");
    EXPECT_EQ(form.Get<ComboBox>("ToVolumeCombo").Text(), " ");
    EXPECT_EQ(form.Get<ComboBox>("FromWeightCombo").ListCount(), 13);
    EXPECT_EQ(form.Get<ComboBox>("ToVolumeCombo").ListCount(), 7);
    // Enabled at load whatever the units.
    EXPECT_TRUE(form.Get("MWEdit").Enabled());
    EXPECT_TRUE(form.Get("MWCaption").Enabled());
  });
  ConvertNanomolesToNanograms(window).Close();
  Run();
  EXPECT_TRUE(Messages().empty());

  EXPECT_EQ(Setting("ConvertFromEdit"), velmora::testing::InUserLocale("2.5"));
  EXPECT_EQ(Setting("FromWeightCombo"), "nmol");
  EXPECT_EQ(Setting("ToWeightCombo"), "ng");
  EXPECT_EQ(Setting("FromVolumeEdit"), testing::InUserLocale("1.0"));
  EXPECT_EQ(Setting("FromVolumeCombo"), " ");
  EXPECT_EQ(Setting("ToVolumeCombo"), " ");
  EXPECT_EQ(Setting("ToVolumeEdit"), testing::InUserLocale("1.0"));
  EXPECT_EQ(Setting("MWEdit"), "500");

  // The next run starts from them; Enter in a unit box converts as well.
  ui_->On(kWindow)
      .Inspect("restored",
               [](Form& form) {
                 EXPECT_EQ(form.Get<TextBox>("ConvertFromEdit").Text(), velmora::testing::InUserLocale("2.5"));
                 EXPECT_EQ(form.Get<ComboBox>("FromWeightCombo").Text(), "nmol");
                 EXPECT_EQ(form.Get<TextBox>("MWEdit").Text(), "500");
                 EXPECT_EQ(form.Get<TextBox>("ConvertToText").Text(), "");
               })
      .Key("ToWeightCombo", "Enter")
      .Inspect("converted from the unit box", Result("1.250e+3"))
      .Close();
  Run();
}

TEST_F(AmountCalcFormTest, ErrorsAreShownAndKeepThePreviousResult) {
  ui_->On(kWindow)
      .Set("ConvertFromEdit", "1")
      .Choose("FromWeightCombo", "mg")
      .Choose("FromVolumeCombo", "mL")
      .Choose("ToWeightCombo", "ug")
      .Choose("ToVolumeCombo", "uL")
      .Click("Convert")
      .Inspect("mg/mL to ug/uL", Result("1.000"))
      .Choose("ToVolumeCombo", " ")
      .Click("Convert")
      .Inspect("result kept", Result("1.000"))
      .Set("ConvertFromEdit", "lots")
      .Set("ToVolumeEdit", "0")
      .Click("Convert")
      .Inspect("the value field is selected",
               [](Form& form) {
                 auto& field = form.Get<TextBox>("ConvertFromEdit");
                 EXPECT_EQ(form.ActiveControl(), &field);
                 EXPECT_EQ(field.SelStart(), 0);
                 EXPECT_EQ(field.SelLength(), 4);
               })
      .Set("ConvertFromEdit", "1")
      .Click("Convert")
      .Set("ToVolumeEdit", "1")
      .Set("FromWeightCombo", "Mg")
      .Choose("ToVolumeCombo", "uL")
      .Click("Convert")
      .Inspect("result still kept", Result("1.000"))
      .Close();
  Run();
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "You must specify both volume units (or neither).",
                            "This field must be a number between 0 and 1E+30.",
                            "This field must be a number between 1E-16 and 1E+30.",
                            "Assertion failure: illegal unit.",
                        }));
  // The illegal unit was found after the entries were stored.
  EXPECT_EQ(Setting("FromWeightCombo"), "Mg");
}

TEST_F(AmountCalcFormTest, MolecularWeightFieldsFollowTheAmountUnits) {
  const auto mw_enabled = [](bool expected) {
    return [expected](Form& form) {
      for (const char* name : {"MWCaption", "MWEdit", "MWUnits"}) EXPECT_EQ(form.Get(name).Enabled(), expected) << name;
    };
  };
  ui_->On(kWindow)
      .Set("ConvertFromEdit", "5")
      .Choose("FromWeightCombo", "umol")
      .Inspect("molar to mass", mw_enabled(true))
      .Choose("ToWeightCombo", "mmol")
      .Inspect("molar to molar", mw_enabled(false))
      // Not needed, so neither checked nor used although empty.
      .Click("Convert")
      .Inspect("5 umol in mmol", Result("5.000e-3"))
      .Choose("FromWeightCombo", "kg")
      .Inspect("mass to molar", mw_enabled(true))
      .Click("Convert")
      .Choose("ToWeightCombo", "fg")
      .Inspect("mass to mass", mw_enabled(false))
      // A pasted unit counts at once, with no key pressed in its box.
      .Set("ToWeightCombo", "kmol")
      .Inspect("pasted", mw_enabled(true))
      .Set("MWEdit", "")
      .Click("Convert")
      .Set("ToWeightCombo", "mmol")
      .Set("FromWeightCombo", "fmol")
      .Inspect("pasted molar to molar", mw_enabled(false))
      .Click("Convert")
      .Inspect("5 fmol in mmol", Result("5.000e-12"))
      .Choose("FromWeightCombo", "kg")
      .Choose("ToWeightCombo", "fg")
      // The volume fields have no Enter of their own.
      .Key("FromVolumeEdit", "Enter")
      .Key("ToVolumeEdit", "Enter")
      .Inspect("nothing converted", Result("5.000e-12"))
      .Close();
  Run();
  // Both refusals name the molecular weight, and each time its field was enabled.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"This field must be a number between 1 and 1E+30.",
                                                  "This field must be a number between 1 and 1E+30."}));
}

// A first run under a comma locale: the volume fields the user never touched must
// read as numbers there, so the first conversion works.
TEST_F(AmountCalcFormTest, FirstRunDefaultsReadInTheUsersLocale) {
  const ScopedDecimalSeparator comma(',');
  ui_->On(kWindow)
      .Inspect("defaults",
               [](Form& form) {
                 EXPECT_EQ(form.Get<TextBox>("FromVolumeEdit").Text(), "1,0");
                 EXPECT_EQ(form.Get<TextBox>("ToVolumeEdit").Text(), "1,0");
               })
      .Set("ConvertFromEdit", "2,5")
      .Choose("FromWeightCombo", "nmol")
      .Choose("ToWeightCombo", "ng")
      .Set("MWEdit", "500")
      .Click("Convert")
      .Inspect("2,5 nmol in ng", Result("1,250e+3"))
      .Choose("FromVolumeCombo", "mL")
      .Choose("ToVolumeCombo", "uL")
      .Click("Convert")
      .Inspect("per mL to per uL", Result("1,250"))
      .Close();
  Run();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Setting("FromVolumeEdit"), "1,0");
}

TEST_F(AmountCalcFormTest, EnterConvertsInTheListedControlsOnly) {
  auto& window = ui_->On(kWindow);
  // 20 mg of a 100 g/mol compound: the molecular-weight field is in use too.
  window.Set("ConvertFromEdit", "20").Choose("FromWeightCombo", "mg").Choose("ToWeightCombo", "mmol").Set("MWEdit", "100");
  for (const char* control : {"ConvertFromEdit", "ConvertToText", "MWEdit", "FromWeightCombo", "ToWeightCombo",
                              "FromVolumeCombo", "ToVolumeCombo"}) {
    window.Set("ConvertToText", "").Key(control, "Enter").Inspect(std::string("Enter in ") + control, Result("0.200"));
  }
  for (const char* control : {"FromVolumeEdit", "ToVolumeEdit"}) {
    window.Set("ConvertToText", "").Key(control, "Enter").Inspect(std::string("Enter in ") + control, Result(""));
  }
  window.Close();
  Run();
  EXPECT_TRUE(Messages().empty());
}

// A per-user store that cannot be written, damaged by hand under another program's key
// or read-only: every Convert still shows its result, and the user is told once in the
// process, whatever the number of runs and conversions, which file is at fault.
TEST_F(AmountCalcFormTest, AStoreThatCannotBeWrittenNeverStopsAConversion) {
  const struct {
    const char* name;
    const char* store;  // user.reg as the user left it
    bool read_only;
    const char* told;   // what the one message says besides the file
    const char* mw;     // the molecular weight the window starts with
  } cases[] = {
      {"damaged", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Another Program]\r\nnonsense here\r\n", false,
       "is damaged at line 4", ""},
      {"read-only",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\Application Settings\\AmountCalc\\Main]\r\n"
       "\"MWEdit\"=\"180\"\r\n",
       true, "cannot be saved", "180"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const host::ScopedVelmoraHome home;
    const std::string store = host::UserRegistryFile();
    std::ofstream(store, std::ios::binary) << c.store;
    if (c.read_only) {
      ASSERT_EQ(::chmod(store.c_str(), 0444), 0);
    }
    ui_ = std::make_shared<ScriptedUi>();
    SetCurrentUi(ui_);
    for (int run = 1; run <= 2; ++run) {
      auto& window = ui_->On(kWindow).Inspect("the stored molecular weight, or none", [&](Form& form) {
        EXPECT_EQ(form.Get<TextBox>("MWEdit").Text(), c.mw);
      });
      ConvertNanomolesToNanograms(window).Close();
      Run();
    }
    const std::vector<std::string> told = Messages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("'" + store + "'"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
    std::ifstream in(store, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.store);
  }
}

TEST_F(AmountCalcFormTest, HostRunsThePluginFromItsScriptMenuName) {
  host::HostRuntime runtime({VELMORA_PLUGIN_DIR, ui_});
  const host::LoadedPlugin* plugin = runtime.loader().FindScript("AmountCalc");
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(plugin->classes.size(), 1u);
  EXPECT_EQ(plugin->classes[0].progId, "AmountCalc.ProcessClass");
  EXPECT_EQ(plugin->classes[0].members, std::vector<std::string>{"ProcessActive"});
  EXPECT_THROW(runtime.RunScript("AmountCalc", "ShowDesc"), Error);

  ui_->On(kWindow).Set("ConvertFromEdit", "0").Click("Convert").Inspect("zero", Result("0.000e+0")).Close();
  runtime.RunScript("AmountCalc");
  ui_->ExpectFinished();
}

}  // namespace
}  // namespace velmora::amountcalc
