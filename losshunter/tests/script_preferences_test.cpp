// LossHunter's window as a user meets it: the real run open in the host, the
// Script menu's ProcessActive or ShowPrefs, the scripted user typing into the window,
// and the messages, fields, settings files and panes read afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "preferences.h"
#include "script_preferences.h"
#include "velmora/framework/components.h"
#include "velmora/framework/forms.h"
#include "velmora/framework/host/data.h"
#include "velmora/framework/numbers.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::losshunter {
namespace {

namespace fs = std::filesystem;
using host::testing::MessageTexts;
using host::testing::ReadFileText;

constexpr const char* kRun = "qexactive_dda_metabolomics.mzML";
const std::string kWindow = "ScriptPreferences";

// A number as the user types it: with the user's decimal separator.
std::string Typed(const std::string& dotted) {
  std::string text = dotted;
  std::replace(text.begin(), text.end(), '.', DecimalSeparator());
  return text;
}

class LossHunterWindowTest : public ::testing::Test {
 protected:
  ScriptedUi& ui() { return host_->ui(); }
  ScriptedUi::FormActions& Window() { return ui().On(kWindow); }

  void Restart() {
    host_.reset();
    host_ = std::make_unique<host::testing::ScriptTestHost>();
  }

  // The water loss in row 0, the survey traces shown: a window that Extract accepts.
  void EnterWaterLoss() {
    Window()
        .Set("Start(0)", Typed("18.0056"))
        .Set("EndM(0)", Typed("18.0156"))
        .Choose("SSTab1", "Options")
        .Set("WidthTxt", Typed("0.02"))
        .Check("ShowSurveyChck");
  }

  std::string SettingsFile() const { return (host_->home() / "LossHunter" / "Loss Hunter.txt").string(); }

  std::unique_ptr<host::testing::ScriptTestHost> host_ = std::make_unique<host::testing::ScriptTestHost>();
};

TEST_F(LossHunterWindowTest, ProcessActiveOffersTheChromatogramsTimeRangeAndShowPrefsOpensTheSameWindow) {
  host_->Open(kRun);
  auto tic = host_->ActiveGraph()->SeriesColl()->Item(1)->DataObject();
  Window()
      .Expect("FromTimeTxt", "Text", Format(tic->XValue(1), " 0.000"))
      .Expect("ToTimeTxt", "Text", Format(tic->XValue(tic->PointCount()), " 0.000"))
      .Expect("MassOpt(0)", "Value", "1")
      .Expect("EndM(0)", "Visible", "True")
      .Expect("ControlBtn", "Enabled", "False")
      .Expect("ConvertBtn", "Enabled", "False")  // no result file yet
      .Close();
  host_->Run("LossHunter");

  // A selection narrows the range to the selection itself.
  host_->ActiveGraph()->Selections()->AddSelection(3.6, 4.2);
  auto selection = host_->ActiveGraph()->Selections()->Item(1);
  Window()
      .Expect("FromTimeTxt", "Text", Format(selection->StartX(), " 0.000"))
      .Expect("ToTimeTxt", "Text", Format(selection->EndX(), " 0.000"))
      .Close();
  host_->Run("LossHunter");

  Window().Expect("FromTimeTxt", "Text", Typed("0.0")).Expect("ToTimeTxt", "Text", Typed("0.0")).Close();
  host_->Run("LossHunter", "ShowPrefs");
  EXPECT_TRUE(MessageTexts(ui()).empty());

  // Started on a spectrum there is no time range: the member's error box, no window.
  host_->Open(kRun);
  auto spectrum = New<MassSpectrum>();
  spectrum->VdatFileName(host::testing::DataFile(kRun).string());
  spectrum->SelectSpectrum(1, 0, 0, 240.0F, 240.0F);
  host_->ActiveGraph()->SeriesColl()->Item(1)->DataObject(Ref<SpectrumData>(spectrum));
  host_->Run("LossHunter");
  EXPECT_EQ(MessageTexts(ui()).back(),
            "Error:  Loss Hunter ProcessActive Please activate the chromatogram to be processed and select the "
            "script again.");
}

// Every refusal of Extract: the message, the window still open with the user's entry
// in it, nothing run and no settings saved.
TEST_F(LossHunterWindowTest, ExtractRefusesBadFieldsWithAMessageAndKeepsTheEntries) {
  using Setup = std::function<void(ScriptedUi::FormActions&)>;
  struct Case {
    const char* what;
    Setup change;
    int16_t tab;
    std::string message;  // the whole message, or (formulas) a part of it
    bool exact;
    std::string keptControl;
    std::string keptText;
  };
  auto options = [](std::function<void(ScriptedUi::FormActions&)> f) {
    return [f](ScriptedUi::FormActions& w) {
      w.Choose("SSTab1", "Options");
      f(w);
    };
  };
  auto formula = [](std::string text) {
    return [text](ScriptedUi::FormActions& w) {
      w.Choose("SSTab1", "Neutral Losses").Check("FormOpt(0)").Set("Start(0)", "H2O").Set("Start(1)", text);
    };
  };
  const std::string water = Typed("18.0056");
  const std::vector<Case> cases = {
      {"no trace width", options([](auto& w) { w.Set("WidthTxt", "0"); }), 0,
       "Please specify a valid XIC trace width in the 'Options' tab.", true, "Start(0)", water},
      {"empty trace width", options([](auto& w) { w.Set("WidthTxt", ""); }), 0,
       "Please specify a valid XIC trace width in the 'Options' tab.", true, "Start(0)", water},
      {"trace width with letters after it", options([](auto& w) { w.Set("WidthTxt", Typed("0.02abc")); }), 0,
       "Type mismatch", true, "Start(0)", water},
      {"save without a result file", [](auto& w) { w.Choose("SSTab1", "Results").Check("SaveChck"); }, 0,
       "Please set a valid file to store precursor masses in the 'Options' tab.", true, "Start(0)", water},
      {"neither shown nor saved", options([](auto& w) { w.Check("ShowSurveyChck", 0); }), 0,
       "Please select to show or save the processed data.", true, "Start(0)", water},
      {"control sample ticked but not set", options([](auto& w) { w.Check("UseControlCHck"); }), 0,
       "Please specify a valid Control Sample.", true, "Start(0)", water},
      {"every neutral loss negative on positive data",
       [](auto& w) {
         w.Choose("SSTab1", "Neutral Losses");
         for (int r = 0; r < 10; ++r) w.Choose("PolarityCmb(" + std::to_string(r) + ")", "-");
       },
       0, "At least one neutral loss must be positive.", true, "Start(0)", water},
      {"no fragment entered", [](auto&) {}, 1, "No fragment information has been specified.", true, "Start(0)",
       water},
      {"no neutral loss entered", [](auto& w) { w.Choose("SSTab1", "Neutral Losses").Set("Start(0)", "0"); }, 0,
       "No neutral loss information has been specified.", true, "EndM(0)", Typed("18.0156")},
      {"range ending below its start",
       [](auto& w) { w.Choose("SSTab1", "Neutral Losses").Set("Start(1)", "44").Set("EndM(1)", "43"); }, 0,
       "The end mass of neutral loss 2 (43) is below its start mass (44).", true, "Start(1)", "44"},
      {"unknown element", formula("H2Xx"), 0, "The formula H2Xx of neutral loss 2 cannot be used. ", false, "Start(1)",
       "H2Xx"},
      {"unknown element is named", formula("H2Xx"), 0, "unknown element Xx", false, "Start(1)", "H2Xx"},
      {"no atoms", formula("C0"), 0, "it holds no atoms", false, "Start(1)", "C0"},
      {"count past the calculator's limit", formula("C20000000"), 0, "more than the isotope calculator takes", false,
       "Start(1)", "C20000000"},
      {"a cluster needing gigabytes", formula("C4000H8000Sn800Cl900"), 0, "isotopologues", false, "Start(1)",
       "C4000H8000Sn800Cl900"},
      {"a sign in the formula", formula("H2O+"), 0, "The formula contains an invalid character.", false, "Start(1)",
       "H2O+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    host_->Open(kRun);
    EnterWaterLoss();
    c.change(Window());
    const char* tabName = c.tab == 0 ? "Neutral Losses" : "Fragments";
    Window()
        .Choose("SSTab1", tabName)
        .Click("OKBtn(" + std::to_string(c.tab) + ")")
        .Choose("SSTab1", c.keptControl.rfind("Start(", 0) == 0 || c.keptControl.rfind("EndM(", 0) == 0
                              ? "Neutral Losses"
                              : tabName)
        .Expect(c.keptControl, "Text", c.keptText)
        .Expect("OKBtn(" + std::to_string(c.tab) + ")", "Enabled", "True")
        .Expect("ProgressBar1", "Visible", "False")
        .Close();
    host_->Run("LossHunter");

    const auto messages = MessageTexts(ui());
    ASSERT_EQ(messages.size(), 1u);
    if (c.exact) {
      EXPECT_EQ(messages[0], "Error:  " + c.message);
    } else {
      EXPECT_EQ(messages[0].rfind("Error:  ", 0), 0u) << messages[0];
      EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    }
    EXPECT_EQ(host_->workspace().ActiveDocument()->panes().size(), 1u);
    EXPECT_FALSE(fs::exists(SettingsFile()));
  }
}

// Formulas become the m/z of their monoisotopic peak: a neutral loss as the neutral
// molecule, a fragment as an ion of its row's polarity; the trace width makes the
// range. The masses are recomputed here from the elements' isotope masses.
TEST_F(LossHunterWindowTest, FormulasBecomeMassRangesAroundTheirMonoisotopicMz) {
  constexpr double kH = 1.00782503223, kC = 12.0, kN = 14.00307400443, kO = 15.99491461957;
  constexpr double kElectron = 0.00054858;
  host_->Open(kRun);
  ScriptPreferences window;
  window.Load();
  auto& tab = window.SSTab1;
  user::Check(window.Get("FormOpt", 0), 1);
  EXPECT_FALSE(window.Get("EndM", 0).Visible());
  user::SetText(window.Get("Start", 0), "H2O");
  user::Choose(tab, "Fragments");
  EXPECT_TRUE(window.Get<OptionButton>("FormOpt", 1).Value());  // one choice for both tabs
  user::SetText(window.Get("Start", 10), "C5H6N5");
  user::Choose(window.Get("PolarityCmb", 10), "+");
  user::SetText(window.Get("Start", 11), "C5H4N5");
  user::Choose(window.Get("PolarityCmb", 11), "-");
  user::Choose(tab, "Options");
  user::SetText(window.Get("WidthTxt"), Typed("0.02"));
  ui().File("", "Save settings file");  // stored, then the user cancels the file dialog
  user::ClickMenu(window.Get<Menu>("mnuSaveAs"));
  EXPECT_TRUE(MessageTexts(ui()).empty());

  const CPreferences& prefs = CPreferences::Shared();
  EXPECT_FALSE(prefs.UseMasses());
  struct Expected {
    int32_t number;
    bool loss;
    double mz;
    bool positive;
  };
  for (const auto& e : {Expected{1, true, 2 * kH + kO, true}, Expected{1, false, 5 * kC + 6 * kH + 5 * kN - kElectron, true},
                        Expected{2, false, 5 * kC + 4 * kH + 5 * kN + kElectron, false}}) {
    EXPECT_NEAR(prefs.MassValue(e.number, e.loss, true), e.mz - 0.01, 1e-6) << e.number << e.loss;
    EXPECT_NEAR(prefs.MassValue(e.number, e.loss, false), e.mz + 0.01, 1e-6) << e.number << e.loss;
    EXPECT_EQ(prefs.PositivePolarity(e.number, e.loss), e.positive);
  }
  EXPECT_EQ(prefs.NumEntries(true), 1);
  EXPECT_EQ(prefs.NumEntries(false), 2);

  // A refused formula after good ones changes nothing that was stored: no entry takes
  // the previous entry's m/z.
  user::Choose(tab, "Fragments");
  user::SetText(window.Get("Start", 12), "C6H5Qq");
  user::ClickMenu(window.Get<Menu>("mnuSaveAs"));
  ASSERT_EQ(MessageTexts(ui()).size(), 1u);
  EXPECT_NE(MessageTexts(ui())[0].find("C6H5Qq of fragment 3"), std::string::npos) << MessageTexts(ui())[0];
  EXPECT_EQ(prefs.NumEntries(false), 2);
  EXPECT_EQ(prefs.MassValue(3, false, true), 0.0);
  EXPECT_EQ(window.Get<TextBox>("Start", 12).Text(), "C6H5Qq");
  window.Unload();
}

// Settings files: saved from the window, read back into it, and refused when there is
// nothing to save.
TEST_F(LossHunterWindowTest, SettingsFilesSaveAndLoadTheWindowsEntries) {
  host_->Open(kRun);
  const fs::path saved = host_->home() / "water.txt";
  Window().Menu("mnuSaveAs");
  ui().Answer("Error:  Neither fragment", MsgBoxResult::OK);
  EnterWaterLoss();
  Window()
      .Choose("SSTab1", "Neutral Losses")
      .Choose("PolarityCmb(0)", "+")
      .Set("Start(1)", Typed("43.9848"))  // carbon dioxide, in negative mode
      .Set("EndM(1)", Typed("43.9948"))
      .Choose("PolarityCmb(1)", "-")
      .Menu("mnuSaveAs");
  ui().File(saved.string(), "Save settings file");
  Window().Menu("mnuClearNL").Expect("Start(0)", "Text", "0").Expect("PolarityCmb(1)", "Text", "+").Menu("mnuOpenSettings");
  ui().File(saved.string(), "Select settings file");
  Window()
      .Expect("Start(0)", "Text", Typed("18.0056"))
      .Expect("EndM(0)", "Text", Typed("18.0156"))
      .Expect("PolarityCmb(0)", "Text", "+")
      .Expect("Start(1)", "Text", Typed("43.9848"))
      .Expect("PolarityCmb(1)", "Text", "-")
      .Expect("Start(2)", "Text", "0")
      .Choose("SSTab1", "Options")
      .Expect("WidthTxt", "Text", Typed("0.02"))
      .Expect("ShowSurveyChck", "Value", "1")
      .Close();
  host_->Run("LossHunter");

  EXPECT_EQ(MessageTexts(ui()),
            std::vector<std::string>{"Error:  Neither fragment nor neutral loss information has been specified. The "
                                     "settings could not be saved."});
  const std::string text = ReadFileText(saved);
  EXPECT_NE(text.find("Use Masses:\t1\r\n"), std::string::npos);
  EXPECT_NE(text.find("Start Mass: 1\t" + Typed("18.0056") + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Mass End: 1\t" + Typed("18.0156") + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Positive: 2\t0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Trace Width:\t" + Typed("0.0200") + "\r\n"), std::string::npos) << text;
  // Saving under a name of the user's is not a run: the window's own settings are
  // written only by Extract.
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

// The control sample and the result file are checked when they are chosen: a file
// that does not open, a sample the file lacks or a folder that is not there is said
// at once, and what was chosen before stays.
TEST_F(LossHunterWindowTest, ControlSampleAndResultFileAreCheckedWhenChosen) {
  host_->Open(kRun);
  // A control file of two samples, made from a small real run.
  const fs::path two = host_->home() / "two samples.vdat";
  const std::string small = host::testing::DataFile("lcms_ms1_centroided.mzML").string();
  auto copier = New<IExtractVdatFile>();
  copier->ExtractVdatFileEx(small, two.string(), 1, -1, -1);
  copier->ExtractVdatFileEx(small, two.string(), 1, -1, -1);

  Window().Choose("SSTab1", "Options").Check("UseControlCHck").Expect("ControlBtn", "Enabled", "True").Click("ControlBtn");
  ui().File(host::testing::DataFile(kRun).string(), "Select control file");  // one sample: no question
  Window()
      .Expect("ControlSampleLbl", "Caption", kRun)
      .Expect("ControlNumberLbl", "Caption", "1")
      .Click("ControlBtn");
  ui().File((host_->home() / "missing.vdat").string(), "Select control file");
  Window().Expect("ControlSampleLbl", "Caption", kRun).Click("ControlBtn");
  ui().File(two.string(), "Select control file");
  ui().Input("Sample Number:", "3");
  Window().Expect("ControlNumberLbl", "Caption", "1").Click("ControlBtn");
  ui().File(two.string(), "Select control file");
  ui().Input("Sample Number:", std::nullopt);
  Window().Expect("ControlSampleLbl", "Caption", kRun).Click("ControlBtn");
  ui().File(two.string(), "Select control file");
  ui().Input("Sample Number:", "2");
  Window()
      .Expect("ControlSampleLbl", "Caption", "two samples.vdat")
      .Expect("ControlNumberLbl", "Caption", "2")
      .Choose("SSTab1", "Results")
      .Click("SetFileBtn");
  ui().File((host_->home() / "no such folder" / "result.txt").string(), "Set result file");
  Window().Expect("MassFileTxt", "Caption", "Not Set").Expect("ViewResBtn", "Enabled", "False").Click("SetFileBtn");
  ui().File((host_->home() / "result.txt").string(), "Set result file");
  Window()
      .Expect("MassFileTxt", "Caption", "result.txt")
      .Expect("ViewResBtn", "Enabled", "False")  // chosen, not yet written
      .Close();
  host_->Run("LossHunter");

  const auto messages = MessageTexts(ui());
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].rfind("Error:  File not found", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1], "Error:  The control file two samples.vdat holds samples 1 to 2; \"3\" is not one of them.");
  EXPECT_EQ(messages[2], "Error:  The control file two samples.vdat holds samples 1 to 2; \"\" is not one of them.");
  EXPECT_EQ(messages[3].rfind("Error:  Path not found: the folder of the result file ", 0), 0u) << messages[3];
}

// The entry tools: switching the entry mode empties every box of both tabs (masses
// typed are no formulas), Clear resets one tab, and the Tools menu sets the polarity
// of the empty rows only. Help shows the description.
TEST_F(LossHunterWindowTest, EntryModeClearAndEmptyRowPolarity) {
  host_->Open(kRun);
  Window()
      .Set("Start(0)", Typed("18.0056"))
      .Set("EndM(0)", Typed("18.0156"))
      .Choose("SSTab1", "Fragments")
      .Set("Start(10)", Typed("136.0618"))
      .Set("EndM(10)", Typed("136.0718"))
      .Check("FormOpt(1)")
      .Expect("Start(10)", "Text", "")
      .Expect("EndM(10)", "Visible", "False")
      .Expect("FormulaLbl(1)", "Visible", "True")
      .Check("MassOpt(1)")
      .Expect("Start(10)", "Text", "")  // switching back brings nothing back
      .Choose("SSTab1", "Neutral Losses")
      .Expect("MassOpt(0)", "Value", "1")
      .Expect("Start(0)", "Text", "")
      .Set("Start(0)", Typed("18.0056"))
      .Set("EndM(0)", Typed("18.0156"))
      .Menu("mnuAllNegative")
      .Expect("PolarityCmb(0)", "Text", "+")  // a row with an entry keeps its polarity
      .Expect("PolarityCmb(1)", "Text", "-")
      .Expect("PolarityCmb(19)", "Text", "-")
      .Click("ClearBtn(0)")
      .Expect("Start(0)", "Text", "0")
      .Expect("EndM(0)", "Text", "0")
      .Expect("PolarityCmb(1)", "Text", "+")
      .Expect("PolarityCmb(19)", "Text", "-")  // Clear keeps to its own tab
      .Menu("mnuHelp");
  ui().On("Loss Hunter Description").Click("Command1");
  Window().Close();
  host_->Run("LossHunter");
  EXPECT_TRUE(MessageTexts(ui()).empty());
  const auto& transcript = ui().Transcript();
  EXPECT_TRUE(std::any_of(transcript.begin(), transcript.end(), [](const TranscriptEntry& e) {
    return e.kind == TranscriptEntry::Kind::FormShown && e.title == "Loss Hunter Description";
  }));
}

// A run that fails (here the result file's folder vanished after it was chosen) says
// why and leaves the window open with everything the user typed; the result tools
// work on an existing result file and say when it has gone.
TEST_F(LossHunterWindowTest, AFailedRunKeepsTheWindowAndTheResultToolsWorkOnTheFile) {
  host_->Open(kRun);
  const fs::path folder = host_->home() / "results";
  fs::create_directories(folder);
  const fs::path result = folder / "earlier.txt";
  // A result file of an earlier run, as the user keeps it.
  {
    std::ofstream out(result, std::ios::binary);
    out << Typed("254.238") << "\t" << Typed("254.258") << "\t" << Typed("4.46") << "\r\n";
  }
  EnterWaterLoss();
  Window().Choose("SSTab1", "Results").Click("SetFileBtn");
  ui().File(result.string(), "Set result file");
  Window()
      .Expect("ViewResBtn", "Enabled", "True")
      .Click("ViewResBtn")
      .Click("ConvertBtn")
      .Check("SaveChck")
      .Inspect("the folder is removed", [&](Form&) { fs::remove_all(folder); })
      .Choose("SSTab1", "Neutral Losses")
      .Click("OKBtn(0)")
      .Expect("Start(0)", "Text", Typed("18.0056"))
      .Expect("OKBtn(0)", "Enabled", "True")
      .Choose("SSTab1", "Results")
      .Expect("ConvertBtn", "Enabled", "False")  // the file has gone with its folder
      .Close();
  host_->Run("LossHunter");

  const auto messages = MessageTexts(ui());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Error:  ", 0), 0u);
  EXPECT_NE(messages[0].find("earlier.txt"), std::string::npos) << messages[0];
  EXPECT_EQ(host_->workspace().ActiveDocument()->panes().size(), 1u);
  const auto& transcript = ui().Transcript();
  EXPECT_TRUE(std::any_of(transcript.begin(), transcript.end(), [&](const TranscriptEntry& e) {
    return e.kind == TranscriptEntry::Kind::Shell && e.text == "NotePad " + result.string();
  }));
}

}  // namespace
}  // namespace velmora::losshunter
