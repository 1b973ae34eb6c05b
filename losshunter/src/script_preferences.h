#pragma once
// ScriptPreferences, "Loss Hunter": LossHunter's main window.
//
// ProcessActive puts the active chromatogram's time range into it and shows it
// modally. The user enters up to ten neutral losses ("Neutral Losses" tab, rows 0..9)
// and ten fragments ("Fragments" tab, rows 10..19), as mass ranges or as formulas,
// each with a polarity; sets the options and the result file; and presses one of the
// two Extract buttons, which validates the fields, stores them in the shared
// CPreferences, saves the default settings file and runs a CAnProcessing. The window
// closes when a run has ended; a refused or failed run leaves it open with every
// entry as the user typed it. While it is open the result tools turn an existing
// result file into the "_XIC.txt" and "_Peaks.txt" tables or show it in the viewer.
//
// Row r of the entry grid is always preference slot r + 1: rows 0..9 neutral losses
// 1..10, rows 10..19 fragments 1..10. A formula becomes the m/z of its monoisotopic
// peak through the host's isotope calculator (charge 0 for a loss; +1 or -1 for a
// fragment by its polarity), widened by the trace width.

#include <array>
#include <cstdint>
#include <string>

#include "preferences.h"
#include "velmora/framework/forms.h"

namespace velmora::losshunter {

class ScriptPreferences : public Form {
 public:
  static constexpr int16_t kRows = 2 * CPreferences::kEntriesPerGroup;
  // Tabs of SSTab1.
  static constexpr int16_t kNeutralLossTab = 0;
  static constexpr int16_t kFragmentTab = 1;
  static constexpr int16_t kOptionsTab = 2;
  static constexpr int16_t kResultsTab = 3;

  ScriptPreferences();

  // The time range the run will use, minutes; written as " 0.000".
  void StartTime(double minutes);
  void EndTime(double minutes);

  // Where the window keeps the user's settings between starts: "Loss Hunter.txt" in
  // the user's LossHunter folder. The copy beside the plug-in
  // (CPreferences::DefaultSettingsFile) is read when the user has none yet, so an
  // installation can ship its defaults without every user writing into it.
  static std::string UserSettingsFile();

  // --- window state besides the controls
  bool HasPositiveData() const noexcept { return hasPositiveData_; }
  bool HasNegativeData() const noexcept { return hasNegativeData_; }
  const std::string& ResultFilePath() const noexcept { return resultFilePath_; }
  const std::string& ControlFilePath() const noexcept { return controlFilePath_; }
  bool MassMode() const noexcept { return massMode_; }

  TabControl& SSTab1;
  ProgressBar& ProgressBar1;

 private:
  void FormLoad();
  void DetectPolarities();
  void FillFromPreferences();
  void SetEntryMode(bool masses);
  void TabChanged();
  void ClearRows(int16_t tab);
  void SetEmptyRowsPolarity(bool positive);
  void SetControlSample();
  void SetResultFile();
  void UpdateResultTools();
  void RunResultTool(bool xicTable);
  void ViewResults();
  void Extract(int16_t tab);
  void ValidateOptions(int16_t tab);
  // Stores every field of both groups into the shared preferences. Everything is
  // read into a copy first: a field that does not convert, or a formula the isotope
  // calculator refuses, leaves the preferences as they were.
  void StoreToPreferences();
  void LoadSettings();
  void SaveSettingsAs();
  void SaveSettingsFile(const std::string& path);
  // Runs a button or menu handler: any failure goes to LossHunter's error box and
  // the window stays open as it was.
  template <class F>
  void Guarded(const char* where, F&& handler);

  TextBox& Start(int16_t row) const { return *rows_[row].start; }
  TextBox& EndM(int16_t row) const { return *rows_[row].endM; }
  ComboBox& PolarityCmb(int16_t row) const { return *rows_[row].polarity; }
  bool RowIsPositive(int16_t row) const;

  // The controls, bound once as the constructor adds them (in the form's own order,
  // under the names sessions and the web page address them by).
  // One row of the entry grid: Start(row), EndM(row), PolarityCmb(row).
  struct EntryRow {
    TextBox* start = nullptr;
    TextBox* endM = nullptr;
    ComboBox* polarity = nullptr;
  };
  // The controls of one entry tab, indexed by kNeutralLossTab or kFragmentTab.
  struct EntryTab {
    Label* startLbl = nullptr;
    Label* endLbl = nullptr;
    Label* formulaLbl = nullptr;
    OptionButton* massOpt = nullptr;
    OptionButton* formOpt = nullptr;
    CommandButton* clearBtn = nullptr;
    CommandButton* okBtn = nullptr;
  };
  std::array<EntryRow, kRows> rows_{};
  std::array<EntryTab, 2> entryTabs_{};
  // Options tab.
  TextBox* widthTxt_ = nullptr;
  CheckBox* confirmChck_ = nullptr;
  TextBox* minPercentIntTxt_ = nullptr;
  TextBox* fromTimeTxt_ = nullptr;
  TextBox* toTimeTxt_ = nullptr;
  TextBox* labelThrTxt_ = nullptr;
  CheckBox* showSurveyChck_ = nullptr;
  CheckBox* showDependentChck_ = nullptr;
  CheckBox* useControlChck_ = nullptr;  // the form's "UseControlCHck"
  CommandButton* controlBtn_ = nullptr;
  Label* controlSampleLbl_ = nullptr;
  Label* controlNumberLbl_ = nullptr;
  // Results tab.
  Label* massFileTxt_ = nullptr;
  CommandButton* setFileBtn_ = nullptr;
  CheckBox* saveChck_ = nullptr;
  CheckBox* appendChck_ = nullptr;
  TextBox* xicHeightTxt_ = nullptr;
  CommandButton* viewResBtn_ = nullptr;
  CommandButton* convertBtn_ = nullptr;
  CommandButton* quantBtn_ = nullptr;
  // Tools menu items that follow the result file.
  Menu* mnuXICTable_ = nullptr;
  Menu* mnuQuantInput_ = nullptr;

  bool hasPositiveData_ = false;
  bool hasNegativeData_ = false;
  std::string resultFilePath_;
  std::string controlFilePath_;
  bool massMode_ = true;
};

}  // namespace velmora::losshunter
