/*
 * Builds and runs LossHunter's settings window, a form of four tabs: two entry tabs with one row
 * per neutral loss or fragment, an options tab and a results tab. On load the window copies the
 * shared CPreferences into its controls. At Extract or Save Settings it validates the controls and
 * writes them into a copy of the preferences, which replaces the shared one only when every row
 * passes. Extract then saves the settings and hands the run to CAnProcessing. Most event handlers
 * run through Guarded, so a failure becomes a message and the window stays open with its entries,
 * while the result tools act on the result file named on the results tab.
 */
#include "script_preferences.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>

#include "an_processing.h"
#include "cluster_pattern.h"
#include "loss_hunter_messages.h"
#include "process_class.h"
#include "velmora/framework/components.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/explore.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/script_description.h"
#include "velmora/framework/ui.h"

namespace velmora::losshunter {

namespace {

// Indexes into each polarity combo list, in the order the items are added: "+" first, then "-".
constexpr int16_t kPositiveItem = 0;  // "+"
constexpr int16_t kNegativeItem = 1;  // "-"
// Width of a start box in form units. It is narrow beside the end box in mass mode and widened
// over the end box's place in formula mode, where the end box is hidden.
constexpr int32_t kStartWidthMasses = 975;
constexpr int32_t kStartWidthFormulas = 1400;
// Top of a group's first entry row and the step between rows. Row i of a group sits at 600 + i *
// 330, so the fourth row (i = 3) starts at 1590.
constexpr int32_t kRowTop = 600;
constexpr int32_t kRowHeight = 330;

// Validation refusals (number 2) and an empty group at Extract (number 3).
constexpr int32_t kInvalidOption = 2;
constexpr int32_t kNoEntries = 3;
// Raised by the result tools and by View when the named result file is not on disk.
constexpr int32_t kNoResultFile = 22;

// Filters for the load and save dialogs; both offer only .txt files.
const char* const kSettingsFilter = "Setting Files (*.txt)|*.txt";
const char* const kSaveSettingsFilter = "Settings Files (*.txt)|*.txt";

// Rows are numbered across both groups. Rows below kEntriesPerGroup are neutral losses and the
// rest are fragments, and EntryNumber gives the 1-based number within the group. With ten entries
// per group, row 13 is fragment 4 and EntryName gives "fragment 4".
bool IsNeutralLossRow(int16_t row) { return row < CPreferences::kEntriesPerGroup; }
int32_t EntryNumber(int16_t row) { return row % CPreferences::kEntriesPerGroup + 1; }
std::string EntryName(int16_t row) {
  return (IsNeutralLossRow(row) ? "neutral loss " : "fragment ") + std::to_string(EntryNumber(row));
}

// Every validation refusal carries number 2 and ends the handler. Guarded then shows the message,
// and nothing after the refusal runs.
[[noreturn]] void Refuse(const std::string& message) { throw Error(kInvalidOption, message); }

// The plug-in's folder: where the settings dialogs open.
std::string PluginFolder() { return DirectoryOf(CPreferences::DefaultSettingsFile()); }

}  // namespace

// Per-user settings file: a LossHunter folder under the Velmora home folder, with the shipped
// file's name. FormLoad prefers it to the shipped one, and SaveSettingsFile writes there when
// given no path.
std::string ScriptPreferences::UserSettingsFile() {
  return (std::filesystem::path(VelmoraHome()) / "LossHunter" / CPreferences::kDefaultFileName).string();
}

// Lays out every control in form units and keeps pointers to those the handlers need. Events are
// attached only at the end.
ScriptPreferences::ScriptPreferences()
    : Form("ScriptPreferences"),
      SSTab1(Add<TabControl>("SSTab1", {120, 120, 6735, 4455})),
      ProgressBar1(Add<ProgressBar>("ProgressBar1", {120, 4680, 6735, 255})) {
  SetCaption(kLossHunterTitle);
  SetBorderStyle(3);
  SetClientSize(6975, 5070);
  SSTab1.SetTabs(4);
  SSTab1.SetTabCaption(kNeutralLossTab, "Neutral Losses");
  SSTab1.SetTabCaption(kFragmentTab, "Fragments");
  SSTab1.SetTabCaption(kOptionsTab, "Options");
  SSTab1.SetTabCaption(kResultsTab, "Results");
  ProgressBar1.SetVisible(false);

  // --- the two entry tabs: ten rows each, the mode options and the buttons
  for (int16_t tab = kNeutralLossTab; tab <= kFragmentTab; ++tab) {
    // Each entry tab gets a frame that holds the column labels and the rows. The mode options and
    // the buttons sit on the tab itself, outside the frame.
    auto& frame = Add<Frame>(tab == kNeutralLossTab ? "Frame1" : "Frame2", {120, 360, 3735, 3975});
    frame.SetContainer(SSTab1, tab);
    auto& startLbl = Add<Label>("StartLbl", tab, {480, 240, 975, 255});
    startLbl.SetCaption("Start");
    auto& endLbl = Add<Label>("EndLbl", tab, {1560, 240, 975, 255});
    endLbl.SetCaption("End");
    // The formula label takes the start label's place. It is shown instead of Start and End while
    // formulas are used.
    auto& formulaLbl = Add<Label>("FormulaLbl", tab, {480, 240, 1400, 255});
    formulaLbl.SetCaption("Formula");
    formulaLbl.SetVisible(false);
    auto& polarityLbl = Add<Label>("PolarityLbl", tab, {2640, 240, 855, 255});
    polarityLbl.SetCaption("Polarity");
    for (Label* label : {&startLbl, &endLbl, &formulaLbl, &polarityLbl}) label->SetContainer(frame);
    EntryTab& controls = entryTabs_[tab];
    controls.startLbl = &startLbl;
    controls.endLbl = &endLbl;
    controls.formulaLbl = &formulaLbl;

    for (int16_t i = 0; i < CPreferences::kEntriesPerGroup; ++i) {
      // Row index across both groups: the tab times kEntriesPerGroup plus the row's place.
      // IsNeutralLossRow, EntryNumber and ValidateOptions all rely on this numbering.
      const auto row = static_cast<int16_t>(tab * CPreferences::kEntriesPerGroup + i);
      const int32_t top = kRowTop + i * kRowHeight;
      auto& number = Add<Label>("RowLbl", row, {120, top + 30, 300, 255});
      number.SetCaption(std::to_string(i + 1));
      number.SetContainer(frame);
      auto& start = Add<TextBox>("Start", row, {480, top, kStartWidthMasses, 285});
      start.SetText("0");
      start.SetContainer(frame);
      auto& end = Add<TextBox>("EndM", row, {1560, top, 975, 285});
      end.SetText("0");
      end.SetContainer(frame);
      auto& polarity = Add<ComboBox>("PolarityCmb", row, {2640, top, 855, 315});
      polarity.SetStyle(ComboBox::kDropdownList);
      polarity.AddItem("+");
      polarity.AddItem("-");
      polarity.SetListIndex(kPositiveItem);
      polarity.SetContainer(frame);
      // rows_ keeps each row's start, end and polarity controls for the Start, EndM and
      // PolarityCmb accessors.
      rows_[row] = {&start, &end, &polarity};
    }

    auto& massOpt = Add<OptionButton>("MassOpt", tab, {4080, 480, 2415, 255});
    massOpt.SetCaption("Use Masses");
    massOpt.SetValue(true);
    massOpt.SetContainer(SSTab1, tab);
    auto& formOpt = Add<OptionButton>("FormOpt", tab, {4080, 840, 2415, 255});
    formOpt.SetCaption("Use Formulas");
    formOpt.SetContainer(SSTab1, tab);
    auto& clearBtn = Add<CommandButton>("ClearBtn", tab, {4080, 3240, 1095, 375});
    clearBtn.SetCaption("Clear");
    clearBtn.SetContainer(SSTab1, tab);
    auto& okBtn = Add<CommandButton>("OKBtn", tab, {5400, 3240, 1095, 375});
    okBtn.SetCaption("Extract");
    okBtn.SetContainer(SSTab1, tab);
    controls.massOpt = &massOpt;
    controls.formOpt = &formOpt;
    controls.clearBtn = &clearBtn;
    controls.okBtn = &okBtn;
  }

  // --- options
  auto option = [this](Control& control, int32_t left, int32_t top, int32_t width, const std::string& caption) {
    control.Move({left, top, width, 285});
    if (!caption.empty()) control.SetCaption(caption);
    control.SetContainer(SSTab1, kOptionsTab);
  };
  option(Add<Label>("WidthLbl"), 240, 480, 1695, "Trace Width (Da):");
  widthTxt_ = &Add<TextBox>("WidthTxt");
  option(*widthTxt_, 2040, 450, 855, "");
  widthTxt_->SetText("0");
  confirmChck_ = &Add<CheckBox>("ConfirmChck");
  option(*confirmChck_, 240, 840, 3135, "Remove Unconfirmed Peaks");
  // The spaces in the caption leave a gap where the text box at 1440 sits. LabelThrLbl below is
  // laid out the same way.
  option(Add<Label>("MinPercentIntLbl"), 240, 1200, 3135, "Spectrum Peaks >             S/N");
  minPercentIntTxt_ = &Add<TextBox>("MinPercentIntTxt");
  option(*minPercentIntTxt_, 1440, 1170, 735, "");
  minPercentIntTxt_->SetText("0");
  option(Add<Label>("FromTimeLbl"), 240, 1560, 1455, "From Time (min):");
  fromTimeTxt_ = &Add<TextBox>("FromTimeTxt");
  option(*fromTimeTxt_, 1800, 1530, 975, "");
  fromTimeTxt_->SetText(Format(0.0, "0.0"));  // in the user's separator, so it reads back
  option(Add<Label>("ToTimeLbl"), 3000, 1560, 1335, "To Time (min):");
  toTimeTxt_ = &Add<TextBox>("ToTimeTxt");
  option(*toTimeTxt_, 4440, 1530, 975, "");
  toTimeTxt_->SetText(Format(0.0, "0.0"));  // in the user's separator, so it reads back
  option(Add<Label>("LabelThrLbl"), 240, 1920, 3135, "Label Peaks >                 % ");
  labelThrTxt_ = &Add<TextBox>("LabelThrTxt");
  option(*labelThrTxt_, 1440, 1890, 735, "");
  labelThrTxt_->SetText("5");
  showSurveyChck_ = &Add<CheckBox>("ShowSurveyChck");
  option(*showSurveyChck_, 240, 2280, 3495, "Show Survey Scan Chromatograms");
  showDependentChck_ = &Add<CheckBox>("ShowDependentChck");
  option(*showDependentChck_, 240, 2580, 3495, "Show Dependent Scan Chromatograms");
  showDependentChck_->SetToolTipText("Display fragment or NL traces that contain some non-zero data");
  useControlChck_ = &Add<CheckBox>("UseControlCHck");
  option(*useControlChck_, 240, 2880, 3975, "Subtract Peaks Present  in  Control Sample");
  // Frame6 groups the control sample's button and labels. The button stays disabled until the
  // use-control box is checked.
  auto& frame6 = Add<Frame>("Frame6");
  option(frame6, 240, 3180, 6255, "");
  frame6.SetHeight(735);
  auto& controlBtn = Add<CommandButton>("ControlBtn", {120, 240, 855, 315});
  controlBtn.SetCaption("Set...");
  controlBtn.SetEnabled(false);
  controlBtn_ = &controlBtn;
  auto& controlSample = Add<Label>("ControlSampleLbl", {1080, 270, 3015, 255});
  controlSample.SetCaption("No Control Sample Specified");
  controlSampleLbl_ = &controlSample;
  auto& sampleNumber = Add<Label>("SampleNumberLbl", {4200, 270, 1215, 255});
  sampleNumber.SetCaption("Sample Number:");
  auto& controlNumber = Add<Label>("ControlNumberLbl", {5460, 270, 615, 255});
  // "NA" is not numeric, so StoreToPreferences keeps the stored control index until a sample has
  // been chosen or loaded.
  controlNumber.SetCaption("NA");
  controlNumberLbl_ = &controlNumber;
  for (Control* c : std::initializer_list<Control*>{&controlBtn, &controlSample, &sampleNumber, &controlNumber}) {
    c->SetContainer(frame6);
  }
  option(Add<Label>("HintLbl"), 240, 4020, 6255,
         "To continue, proceed to Neutral Losses or Fragments tab or use Tools menu.");

  // --- results
  auto result = [this](Control& control, Bounds bounds, const std::string& caption) {
    control.Move(bounds);
    if (!caption.empty()) control.SetCaption(caption);
    control.SetContainer(SSTab1, kResultsTab);
  };
  result(Add<Label>("ResultFileLbl"), {240, 540, 1035, 255}, "Result File:");
  massFileTxt_ = &Add<Label>("MassFileTxt");
  result(*massFileTxt_, {1320, 540, 3855, 255}, "Not Set");
  setFileBtn_ = &Add<CommandButton>("SetFileBtn");
  result(*setFileBtn_, {5400, 480, 855, 315}, "Set...");
  saveChck_ = &Add<CheckBox>("SaveChck");
  result(*saveChck_, {240, 960, 3495, 285}, "Save Precursor Information");
  auto& frame3 = Add<Frame>("Frame3");
  result(frame3, {240, 1320, 6255, 1095}, "");
  // Append and the minimum XIC height only matter when results are saved. They start disabled and
  // follow the save box's Click.
  auto& appendChck = Add<CheckBox>("AppendChck", {120, 240, 3975, 285});
  appendChck.SetCaption("Append Results to an Existing File");
  appendChck.SetEnabled(false);
  appendChck.SetContainer(frame3);
  appendChck_ = &appendChck;
  auto& heightLbl = Add<Label>("XICHeightLbl", {120, 660, 1095, 255});
  heightLbl.SetCaption("XIC Peaks  >");
  heightLbl.SetContainer(frame3);
  auto& heightTxt = Add<TextBox>("XICHeightTxt", {1320, 630, 1095, 285});
  heightTxt.SetText("5000");
  heightTxt.SetEnabled(false);
  heightTxt.SetContainer(frame3);
  xicHeightTxt_ = &heightTxt;
  auto& frame5 = Add<Frame>("Frame5");
  result(frame5, {240, 2580, 6255, 855}, "Results Tools");
  // Adds one result-tool button to Frame5. The three buttons share a row and differ only in their
  // left edge.
  auto tool = [this, &frame5](const char* name, int32_t left, const char* caption, const char* tip) {
    auto& button = Add<CommandButton>(name, {left, 360, 1815, 375});
    button.SetCaption(caption);
    button.SetToolTipText(tip);
    button.SetContainer(frame5);
    return &button;
  };
  // These three buttons and the two Tools menu items are enabled and disabled together by
  // UpdateResultTools.
  viewResBtn_ = tool("ViewResBtn", 120, "View", "Open the result file containing the information on found peaks.");
  convertBtn_ = tool("ConvertBtn", 2160, "Make XIC Table",
                     "Convert the results file into an input for 'RangeTracer' script.");
  quantBtn_ = tool("QuantBtn", 4200, "Make Quant Input",
                   "Convert results file into an input for 'QuantTabler' script.");

  // --- menus
  auto menu = [this](const char* name, const char* caption, const char* parent) -> Menu& {
    auto& item = Add<Menu>(name);
    item.SetCaption(caption);
    if (parent != nullptr) item.SetParentMenu(parent);
    return item;
  };
  menu("mnuFile", "&File", nullptr);
  auto& mnuOpenSettings = menu("mnuOpenSettings", "Load Settings...", "mnuFile");
  auto& mnuSaveAs = menu("mnuSaveAs", "Save Settings as...", "mnuFile");
  auto& mnuResFile = menu("mnuResFile", "Set Results File...", "mnuFile");
  auto& mnuClose = menu("mnuClose", "Close", "mnuFile");
  menu("mnuTools", "&Tools", nullptr);
  auto& mnuFragments = menu("mnuFragments", "Extract Fragments", "mnuTools");
  auto& mnuNL = menu("mnuNL", "Extract Neutral Losses", "mnuTools");
  auto& mnuClearFrag = menu("mnuClearFrag", "Clear Fragments", "mnuTools");
  auto& mnuClearNL = menu("mnuClearNL", "Clear Neutral Losses", "mnuTools");
  auto& mnuAllPositive = menu("mnuAllPositive", "All Empty Fragments and Neutral Losses Positive", "mnuTools");
  auto& mnuAllNegative = menu("mnuAllNegative", "All Empty Fragments and Neutral Losses Negative", "mnuTools");
  auto& mnuXICTable = menu("mnuXICTable", "Make XIC Table", "mnuTools");
  auto& mnuQuantInput = menu("mnuQuantInput", "Make Quant Input", "mnuTools");
  mnuXICTable_ = &mnuXICTable;
  mnuQuantInput_ = &mnuQuantInput;
  auto& mnuHelp = menu("mnuHelp", "&Help", nullptr);

  // --- events (after the design-time values, which raise none)
  OnLoad = [this] { FormLoad(); };
  SSTab1.Click = [this] { TabChanged(); };
  for (int16_t tab = kNeutralLossTab; tab <= kFragmentTab; ++tab) {
    const EntryTab& controls = entryTabs_[tab];
    // Both options on both tabs route to SetEntryMode, which ignores a Click for the mode already
    // set.
    controls.massOpt->Click = [this] { SetEntryMode(true); };
    controls.formOpt->Click = [this] { SetEntryMode(false); };
    controls.clearBtn->Click = [this, tab] { Guarded("Clear", [&] { ClearRows(tab); }); };
    // Extract and RunResultTool guard their own work, so they are attached without Guarded.
    controls.okBtn->Click = [this, tab] { Extract(tab); };
  }
  // Checking "Save Precursor Information" enables append and XIC height; unchecking disables them
  // but keeps their values.
  saveChck_->Click = [this] {
    const bool save = saveChck_->Value() == 1;
    appendChck_->SetEnabled(save);
    xicHeightTxt_->SetEnabled(save);
  };
  useControlChck_->Click = [this] { controlBtn_->SetEnabled(useControlChck_->Value() == 1); };
  controlBtn.Click = [this] { Guarded("ControlBtn", [&] { SetControlSample(); }); };
  setFileBtn_->Click = [this] { Guarded("SetFileBtn", [&] { SetResultFile(); }); };
  mnuResFile.Click = [this] { Guarded("mnuResFile", [&] { SetResultFile(); }); };
  viewResBtn_->Click = [this] { Guarded("ViewResBtn", [&] { ViewResults(); }); };
  // The button and the menu item of each tool run the same conversion.
  convertBtn_->Click = [this] { RunResultTool(true); };
  mnuXICTable.Click = [this] { RunResultTool(true); };
  quantBtn_->Click = [this] { RunResultTool(false); };
  mnuQuantInput.Click = [this] { RunResultTool(false); };
  mnuOpenSettings.Click = [this] { Guarded("mnuOpenSettings", [&] { LoadSettings(); }); };
  mnuSaveAs.Click = [this] { Guarded("mnuSaveAs", [&] { SaveSettingsAs(); }); };
  mnuClose.Click = [this] { Unload(); };
  mnuFragments.Click = [this] { Extract(kFragmentTab); };
  mnuNL.Click = [this] { Extract(kNeutralLossTab); };
  mnuClearFrag.Click = [this] { Guarded("Clear", [&] { ClearRows(kFragmentTab); }); };
  mnuClearNL.Click = [this] { Guarded("Clear", [&] { ClearRows(kNeutralLossTab); }); };
  mnuAllPositive.Click = [this] { SetEmptyRowsPolarity(true); };
  mnuAllNegative.Click = [this] { SetEmptyRowsPolarity(false); };
  mnuHelp.Click = [this] {
    Guarded("mnuHelp", [] {
      ShowScriptDescription({kLossHunterTitle, kDescriptionText, DescriptionLayout::kClose, nullptr});
    });
  };
}

// Runs one event handler and turns its failure into a message. An Error the user cancelled is
// dropped silently, any other Error is shown as it is, and any other std::exception is first
// wrapped with the handler's name.
template <class F>
void ScriptPreferences::Guarded(const char* where, F&& handler) {
  try {
    handler();
  } catch (const Error& e) {
    if (!e.IsCancel()) ShowDescriptionError(e);
  } catch (const std::exception& e) {
    // A failure of a library below the host's components (memory, a bug) still
    // reaches the user as a message, and the window with its entries stays.
    ShowDescriptionError(ErrorFromException(e, where));
  }
}

// Polarity comes from the combo text, so a row counts as positive only while "+" is shown.
bool ScriptPreferences::RowIsPositive(int16_t row) const { return PolarityCmb(row).Text() == "+"; }

void ScriptPreferences::StartTime(double minutes) {
  EnsureLoaded();
  fromTimeTxt_->SetText(Format(minutes, " 0.000"));
}

void ScriptPreferences::EndTime(double minutes) {
  EnsureLoaded();
  toTimeTxt_->SetText(Format(minutes, " 0.000"));
}

// ---- load -------------------------------------------------------------------

void ScriptPreferences::FormLoad() {
  // Errors stop the load quietly: the window opens with what was set so far.
  try {
    // The per-user file wins over the shipped one. When neither exists, the controls keep their
    // design values.
    const std::string user = UserSettingsFile();
    const std::string shipped = CPreferences::DefaultSettingsFile();
    const std::string settings = FileExists(user) ? user : shipped;
    if (FileExists(settings)) {
      CPreferences::Shared().LoadPrefs(settings);
      FillFromPreferences();
    }
    // A failure in an earlier step skips these two as well. The result tools then stay as
    // designed, and the polarity flags keep the values they had.
    UpdateResultTools();
    DetectPolarities();
  } catch (const std::exception&) {
  }
}

// Records which polarities the open data holds. ValidateOptions checks the rows against them only
// when exactly one polarity is present.
void ScriptPreferences::DetectPolarities() {
  CAnProcessing processing;
  processing.ValidateOpenFile();
  hasPositiveData_ = processing.posPolarity();
  hasNegativeData_ = processing.NegPolarity();
}

void ScriptPreferences::FillFromPreferences() {
  const CPreferences& prefs = CPreferences::Shared();
  // SetEntryMode empties every row when the mode changes, so the rows are filled after it.
  SetEntryMode(prefs.UseMasses());
  for (int16_t tab = kNeutralLossTab; tab <= kFragmentTab; ++tab) {
    entryTabs_[tab].massOpt->SetValue(prefs.UseMasses());
    entryTabs_[tab].formOpt->SetValue(!prefs.UseMasses());
  }
  for (int16_t row = 0; row < kRows; ++row) {
    const bool loss = IsNeutralLossRow(row);
    const int32_t n = EntryNumber(row);
    // In formula mode the start box gets the formula. The end box is still filled, though it is
    // hidden.
    Start(row).SetText(prefs.UseMasses() ? GeneralNumber(prefs.MassValue(n, loss, true)) : prefs.Formula(n, loss));
    EndM(row).SetText(GeneralNumber(prefs.MassValue(n, loss, false)));
    PolarityCmb(row).SetListIndex(prefs.PositivePolarity(n, loss) ? kPositiveItem : kNegativeItem);
  }
  widthTxt_->SetText(GeneralNumber(prefs.TraceWidth()));
  saveChck_->SetValue(prefs.SaveMasses() ? 1 : 0);
  appendChck_->SetValue(prefs.AppendMasses() ? 1 : 0);
  showDependentChck_->SetValue(prefs.DisplayDependent() ? 1 : 0);
  showSurveyChck_->SetValue(prefs.DisplaySurvey() ? 1 : 0);
  useControlChck_->SetValue(prefs.UseControl() ? 1 : 0);
  confirmChck_->SetValue(prefs.ConfirmedPeaks() ? 1 : 0);
  // A stored control file is taken only while it still exists; otherwise the previous path and
  // label stay.
  if (FileExists(prefs.ControlName())) {
    controlFilePath_ = prefs.ControlName();
    controlSampleLbl_->SetCaption(FileNameOf(controlFilePath_));
  }
  // An index of 0 or below leaves the label as it is ("NA" when nothing was chosen).
  if (prefs.ControlIndex() > 0) controlNumberLbl_->SetCaption(GeneralNumber(prefs.ControlIndex()));
  resultFilePath_ = prefs.MassFile();
  massFileTxt_->SetCaption(resultFilePath_.empty() ? "Not Set" : FileNameOf(resultFilePath_));
  xicHeightTxt_->SetText(GeneralNumber(prefs.MinXICHeight()));
  minPercentIntTxt_->SetText(GeneralNumber(prefs.MinRelSpecInt()));
  labelThrTxt_->SetText(GeneralNumber(prefs.LabelThr()));
}

// ---- entries ----------------------------------------------------------------

void ScriptPreferences::SetEntryMode(bool masses) {
  // Returning here also keeps the entries when the mode already shown is chosen again.
  if (masses == massMode_) return;
  massMode_ = masses;
  // Both tabs show the one choice at once: a choice made on one tab must hold for
  // the other even when the user never visits it (each option's Click comes back
  // here with the mode already set, and does nothing).
  for (int16_t tab = kNeutralLossTab; tab <= kFragmentTab; ++tab) {
    (masses ? entryTabs_[tab].massOpt : entryTabs_[tab].formOpt)->SetValue(true);
  }
  // Switching mode empties every row of both groups, because a mass and a formula cannot stand in
  // each other's box.
  for (int16_t row = 0; row < kRows; ++row) {
    Start(row).SetText("");
    EndM(row).SetText("");
    EndM(row).SetVisible(masses);
    Start(row).SetWidth(masses ? kStartWidthMasses : kStartWidthFormulas);
  }
  for (int16_t tab = kNeutralLossTab; tab <= kFragmentTab; ++tab) {
    entryTabs_[tab].startLbl->SetVisible(masses);
    entryTabs_[tab].endLbl->SetVisible(masses);
    entryTabs_[tab].formulaLbl->SetVisible(!masses);
  }
}

void ScriptPreferences::TabChanged() {
  // Both entry tabs show the one choice between masses and formulas.
  const int16_t tab = SSTab1.Tab();
  // Only the two entry tabs carry mode options; clicks on the other tabs change nothing.
  if (tab != kNeutralLossTab && tab != kFragmentTab) return;
  const int16_t other = tab == kNeutralLossTab ? kFragmentTab : kNeutralLossTab;
  // The tab just shown copies the other entry tab's option values.
  entryTabs_[tab].massOpt->SetValue(entryTabs_[other].massOpt->Value());
  entryTabs_[tab].formOpt->SetValue(entryTabs_[other].formOpt->Value());
}

// Writes the shared preferences at once rather than through StoreToPreferences. Each entry of the
// group gets zero masses and an empty formula. The rows show "0" (start left empty in formula
// mode), and polarity returns to "+".
void ScriptPreferences::ClearRows(int16_t tab) {
  CPreferences& prefs = CPreferences::Shared();
  const bool loss = tab == kNeutralLossTab;
  for (int16_t i = 0; i < CPreferences::kEntriesPerGroup; ++i) {
    const auto row = static_cast<int16_t>(tab * CPreferences::kEntriesPerGroup + i);
    prefs.MassValue(i + 1, loss, true, 0.0);
    prefs.MassValue(i + 1, loss, false, 0.0);
    prefs.Formula(i + 1, loss, "");
    Start(row).SetText(massMode_ ? GeneralNumber(0.0) : std::string());
    EndM(row).SetText(GeneralNumber(0.0));
    PolarityCmb(row).SetListIndex(kPositiveItem);
  }
}

void ScriptPreferences::SetEmptyRowsPolarity(bool positive) {
  for (int16_t row = 0; row < kRows; ++row) {
    const std::string& start = Start(row).Text();
    // A row counts as empty when its start box is blank, or when both boxes show exactly "0". A
    // row showing "0.0" is not empty.
    if (start.empty() || (start == "0" && EndM(row).Text() == "0")) {
      PolarityCmb(row).SetListIndex(positive ? kPositiveItem : kNegativeItem);
    }
  }
}

// ---- control sample and result file -------------------------------------------

void ScriptPreferences::SetControlSample() {
  FileDialogRequest request;
  request.title = "Select control file ";
  // The host reads mzML runs as they are, so a control need not be imported first.
  request.filter = "Velmora Files (*.vdat)|*.vdat|mzML Files (*.mzML)|*.mzML";
  try {
    // If DataFolder raises, the initial folder stays unset.
    request.initialFolder = New<ProjectPaths>()->DataFolder("");
  } catch (const Error&) {
    // The dialog then opens where the system puts it.
  }
  const std::string path = CurrentUi().OpenFileDialog(request);
  if (path.empty()) return;

  // The file is read before anything changes: a file that does not open, or a
  // sample that is not in it, leaves the previous control sample as it was.
  const int32_t samples = New<DataFileAccess>()->OpenSample(path, 1)->SampleCount();
  // A file with one sample uses sample 1 without asking.
  int32_t sample = 1;
  if (samples >= 2) {
    const std::string answer = InputBox("Sample Number:", kLossHunterTitle, "1");
    int16_t chosen = 0;
    // The answer must be a whole number from 1 to the sample count, capped at INT16_MAX for the
    // 16-bit check. With three samples, "4" or "x" is refused and the previous control sample
    // stays.
    if (!IsIntegerInRange(answer, 1, static_cast<int16_t>(std::min<int32_t>(samples, INT16_MAX)), chosen)) {
      throw Error(kInvalidOption, "The control file " + FileNameOf(path) + " holds samples 1 to " +
                                      std::to_string(samples) + "; \"" + answer + "\" is not one of them.");
    }
    sample = chosen;
  }
  controlFilePath_ = path;
  controlSampleLbl_->SetCaption(FileNameOf(path));
  controlNumberLbl_->SetCaption(GeneralNumber(sample));
}

void ScriptPreferences::SetResultFile() {
  FileDialogRequest request;
  request.title = "Set result file ";
  request.filter = "Mass List Files (*.txt)|*.txt";
  const std::string path = CurrentUi().SaveFileDialog(request);
  if (path.empty()) return;
  // A folder that is not there would only fail at the end of a long run.
  const std::filesystem::path folder = std::filesystem::path(ResolvePath(path)).parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    throw Error::PathNotFound("the folder of the result file " + path + " does not exist.");
  }
  resultFilePath_ = path;
  massFileTxt_->SetCaption(FileNameOf(path));
  UpdateResultTools();
}

void ScriptPreferences::UpdateResultTools() {
  // The tools are enabled only while a path is set and the file is on disk.
  const bool exists = !resultFilePath_.empty() && FileExists(resultFilePath_);
  const std::initializer_list<Control*> tools = {viewResBtn_, convertBtn_, quantBtn_, mnuXICTable_, mnuQuantInput_};
  for (Control* tool : tools) tool->SetEnabled(exists);
}

void ScriptPreferences::RunResultTool(bool xicTable) {
  // View is not disabled here, since it only opens the file.
  for (Control* tool : std::initializer_list<Control*>{quantBtn_, convertBtn_, mnuXICTable_, mnuQuantInput_}) {
    tool->SetEnabled(false);
  }
  Guarded(xicTable ? "ConvertBtn" : "QuantBtn", [&] {
    // Checked again because the file may have gone since the tools were last enabled.
    if (!FileExists(resultFilePath_)) throw Error(kNoResultFile, "Please select a valid result file.");
    CAnProcessing processing;
    if (xicTable) {
      processing.MakeXICTable(resultFilePath_);
    } else {
      processing.MakeQuantInput(resultFilePath_);
    }
  });
  // The tools come back as the result file now is: a conversion that failed because
  // the file has gone leaves them disabled.
  UpdateResultTools();
}

void ScriptPreferences::ViewResults() {
  if (!FileExists(resultFilePath_)) throw Error(kNoResultFile, "Please select a valid Result File.");
  // Opens the result file in Notepad through the host's shell.
  CurrentUi().Shell("NotePad " + resultFilePath_);
}

// ---- extraction ---------------------------------------------------------------

void ScriptPreferences::Extract(int16_t tab) {
  CommandButton& okBtn = *entryTabs_[tab].okBtn;
  bool finished = false;
  {
    // The busy pointer lasts only for the guarded work, including any error message, and is gone
    // before the button comes back.
    BusyPointer busy;
    Guarded(tab == kNeutralLossTab ? "Extract Neutral Losses" : "Extract Fragments", [&] {
      // Order: validate the controls, store them, refuse an empty group, save the user settings,
      // then run. A failure before DoIt leaves the progress bar hidden.
      ValidateOptions(tab);
      const bool isNeutralLoss = tab == kNeutralLossTab;
      StoreToPreferences();
      if (CPreferences::Shared().NumEntries(isNeutralLoss) == 0) {
        throw Error(kNoEntries, isNeutralLoss ? "No neutral loss information has been specified."
                                              : "No fragment information has been specified.");
      }
      // An empty path saves to the per-user file, so the next FormLoad opens with these settings.
      SaveSettingsFile("");
      okBtn.SetEnabled(false);
      ProgressBar1.SetValue(ProgressBar1.Min());
      ProgressBar1.SetVisible(true);
      CAnProcessing processing;
      processing.DoIt(isNeutralLoss, &ProgressBar1);
      // Set only when DoIt returns. An error or a cancel leaves it false.
      finished = true;
    });
  }
  okBtn.SetEnabled(true);
  UpdateResultTools();
  // A finished run closes the window. A failed one keeps it and its entries, with the progress bar
  // hidden.
  if (finished) {
    Unload();
  } else {
    ProgressBar1.SetVisible(false);
  }
}

void ScriptPreferences::ValidateOptions(int16_t tab) {
  const std::string kind = tab == kNeutralLossTab ? "neutral loss" : "fragment";
  const std::string& width = widthTxt_->Text();
  if (width.empty() || LeadingNumber(width) <= 0) {
    Refuse("Please specify a valid XIC trace width in the 'Options' tab.");
  }
  const bool save = saveChck_->Value() == 1;
  if (save && resultFilePath_.empty()) {
    Refuse("Please set a valid file to store precursor masses in the 'Options' tab.");
  }
  // Without saving, a run must at least show some chromatograms.
  if (!save && showSurveyChck_->Value() != 1 && showDependentChck_->Value() != 1) {
    Refuse("Please select to show or save the processed data.");
  }
  if (useControlChck_->Value() == 1 && !FileExists(controlFilePath_)) {
    Refuse("Please specify a valid Control Sample.");
  }
  // Only data of one polarity is checked. At least one row of the group, filled or not, must carry
  // that polarity. With positive-only data and every row on "-", the run is refused.
  if (hasPositiveData_ != hasNegativeData_) {
    const int16_t first = static_cast<int16_t>(tab * CPreferences::kEntriesPerGroup);
    bool found = false;
    for (int16_t row = first; row < first + CPreferences::kEntriesPerGroup; ++row) {
      found = found || RowIsPositive(row) == hasPositiveData_;
    }
    if (!found) Refuse("At least one " + kind + " must be " + (hasPositiveData_ ? "positive." : "negative."));
  }
}

void ScriptPreferences::StoreToPreferences() {
  // Works on a copy: the shared preferences are replaced only at the end, so a refusal partway
  // through leaves them as they were.
  CPreferences prefs = CPreferences::Shared();
  const bool masses = massMode_;
  prefs.UseMasses(masses);
  prefs.TraceWidth(ToDouble(widthTxt_->Text()));

  std::optional<MClusterPattern> cluster;
  for (int16_t row = 0; row < kRows; ++row) {
    const bool loss = IsNeutralLossRow(row);
    const int32_t n = EntryNumber(row);
    // Each entry is cleared first, so a row left empty, or at zero or below, stores no entry.
    prefs.Formula(n, loss, "");
    prefs.MassValue(n, loss, true, 0.0);
    prefs.MassValue(n, loss, false, 0.0);
    if (masses) {
      const double start = LeadingNumber(Start(row).Text());
      if (start <= 0) continue;
      // An empty end box reads as 0, so the check below refuses it as lying below the start.
      const double end = EndM(row).Text().empty() ? 0.0 : LeadingNumber(EndM(row).Text());
      // A range that ends below its start can match nothing, and as the first range
      // it would give the survey traces a negative width: say so instead.
      if (end < start) {
        Refuse("The end mass of " + EntryName(row) + " (" + EndM(row).Text() + ") is below its start mass (" +
               Start(row).Text() + ").");
      }
      prefs.MassValue(n, loss, true, start);
      prefs.MassValue(n, loss, false, end);
      // A trace width of 0 is taken from the first stored mass range. For example, 100.0 to 100.5
      // sets it to 0.5.
      if (prefs.TraceWidth() == 0) prefs.TraceWidth(end - start);
    } else {
      const std::string& formula = Start(row).Text();
      if (formula.empty()) continue;
      prefs.Formula(n, loss, formula);
      // Neutral losses are computed uncharged; a fragment gets charge +1 or -1 from its row's
      // polarity.
      const int32_t charge = loss ? 0 : (RowIsPositive(row) ? 1 : -1);
      double mz = 0.0;
      try {
        // One MClusterPattern serves every formula row and is built at the first one.
        if (!cluster) cluster.emplace();
        cluster->SetIsotopePattern(formula, charge);
        mz = cluster->ClMass(1);
      } catch (const Error& e) {
        // The error keeps its number. The message gains the formula and the entry's name so the
        // user knows which row to change.
        throw Error(e.number(), "The formula " + formula + " of " + EntryName(row) + " cannot be used. " +
                                    e.description());
      } catch (const std::exception& e) {
        const Error error = ErrorFromException(e, "the isotope calculation");
        throw Error(error.number(), "The formula " + formula + " of " + EntryName(row) + " cannot be used. " +
                                        error.description());
      }
      // The range is centred on the computed m/z: a width of 0.5 at m/z 200.0 gives 199.75 to
      // 200.25.
      prefs.MassValue(n, loss, true, mz - prefs.TraceWidth() / 2);
      prefs.MassValue(n, loss, false, mz + prefs.TraceWidth() / 2);
    }
  }
  // Polarities are stored for every row, filled or not, after the entries are stored.
  for (int16_t row = 0; row < kRows; ++row) prefs.PositivePolarity(EntryNumber(row), IsNeutralLossRow(row), RowIsPositive(row));

  prefs.fromTime(ToDouble(fromTimeTxt_->Text()));
  prefs.ToTime(ToDouble(toTimeTxt_->Text()));
  prefs.ConfirmedPeaks(confirmChck_->Value() == 1);
  prefs.DisplayDependent(showDependentChck_->Value() == 1);
  prefs.DisplaySurvey(showSurveyChck_->Value() == 1);
  prefs.UseControl(useControlChck_->Value() == 1);
  prefs.ControlName(controlFilePath_);
  // This repeats the ValidateOptions check for SaveSettingsAs, which does not validate first.
  if (prefs.UseControl() && !FileExists(controlFilePath_)) {
    throw Error(kInvalidOption, "Please specify a valid control file.");
  }
  const std::string& controlNumber = controlNumberLbl_->Caption();
  // A non-numeric caption such as "NA" leaves the stored index unchanged.
  if (IsNumeric(controlNumber)) prefs.ControlIndex(ToInt32(std::string_view(controlNumber)));
  prefs.MassFile(resultFilePath_);
  prefs.MinXICHeight(ToDouble(xicHeightTxt_->Text()));
  prefs.MinRelSpecInt(ToDouble(minPercentIntTxt_->Text()));
  prefs.AppendMasses(appendChck_->Value() == 1);
  prefs.SaveMasses(saveChck_->Value() == 1);
  const std::string& labelThr = labelThrTxt_->Text();
  // The label threshold is stored only when the box holds a number; otherwise the previous value
  // stays.
  if (IsNumeric(labelThr)) prefs.LabelThr(ToInt16(std::string_view(labelThr)));

  CPreferences::Shared() = prefs;
}

// ---- settings files -----------------------------------------------------------

void ScriptPreferences::LoadSettings() {
  FileDialogRequest request;
  request.title = "Select settings file ";
  request.filter = kSettingsFilter;
  request.initialFolder = PluginFolder();
  const std::string path = CurrentUi().OpenFileDialog(request);
  if (path.empty()) return;
  // LoadPrefs replaces the shared preferences, and FillFromPreferences then shows them, switching
  // the entry mode when it differs.
  CPreferences::Shared().LoadPrefs(path);
  FillFromPreferences();
}

void ScriptPreferences::SaveSettingsAs() {
  // Stores first, so a bad row or an empty settings set is refused before the dialog opens.
  StoreToPreferences();
  const CPreferences& prefs = CPreferences::Shared();
  // Saving needs at least one neutral loss or fragment entry.
  if (prefs.NumEntries(true) == 0 && prefs.NumEntries(false) == 0) {
    throw Error(kInvalidOption,
                "Neither fragment nor neutral loss information has been specified. The settings could not be saved.");
  }
  FileDialogRequest request;
  request.title = "Save settings file ";
  request.filter = kSaveSettingsFilter;
  request.initialFolder = PluginFolder();
  const std::string path = CurrentUi().SaveFileDialog(request);
  if (path.empty()) return;
  SaveSettingsFile(path);
}

void ScriptPreferences::SaveSettingsFile(const std::string& path) {
  std::string target = path;
  if (target.empty()) {
    target = UserSettingsFile();
    std::error_code ec;
    // A folder that cannot be made is not reported here. The error code takes it, and only
    // SavePrefs can then fail.
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ec);
  }
  CPreferences::Shared().SavePrefs(target);
}

}  // namespace velmora::losshunter
