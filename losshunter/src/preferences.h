#pragma once
// CPreferences: everything the user sets up for a LossHunter run.
//
// Up to ten neutral losses and ten fragments (each a mass range or a formula, with a
// polarity), the chromatogram and peak thresholds, the time range, the display and
// result-file switches and the control sample. The preferences dialog fills it, the
// processing driver reads it, and it saves itself to and loads itself from the
// tab-separated settings file ("Loss Hunter.txt" beside the plug-in by default).
//
// Entries live in twenty slots: 1..10 the neutral losses, 11..20 the fragments. Every
// entry operation takes the group (isNeutralLoss) and an entry number 1..10 within
// it; any other number raises error 9. The dialog stores grid row r in entry r + 1
// and leaves rows empty, so set entries may have unset ones between them.
//
// A slot is set when, with UseMasses, its start mass is above 0, and otherwise when
// its formula is not empty.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::losshunter {

class CPreferences {
 public:
  static constexpr int32_t kEntriesPerGroup = 10;
  static constexpr int32_t kSlotCount = 2 * kEntriesPerGroup;
  static constexpr const char* kDefaultFileName = "Loss Hunter.txt";

  // The one object of the loaded plug-in, shared by the dialog and the processing.
  static CPreferences& Shared();
  // "Loss Hunter.txt" in the folder the plug-in library was loaded from.
  static std::string DefaultSettingsFile();

  // --- scalar settings; a new object holds zeros, empty texts and false.
  bool UseMasses() const noexcept { return useMasses_; }  // false: entries are formulas
  void UseMasses(bool value) noexcept { useMasses_ = value; }
  double TraceWidth() const noexcept { return traceWidth_; }  // Da
  void TraceWidth(double value) noexcept { traceWidth_ = value; }
  bool ConfirmedPeaks() const noexcept { return confirmedPeaks_; }
  void ConfirmedPeaks(bool value) noexcept { confirmedPeaks_ = value; }
  bool SaveMasses() const noexcept { return saveMasses_; }
  void SaveMasses(bool value) noexcept { saveMasses_ = value; }
  bool AppendMasses() const noexcept { return appendMasses_; }
  void AppendMasses(bool value) noexcept { appendMasses_ = value; }
  const std::string& MassFile() const noexcept { return massFile_; }
  void MassFile(std::string value) { massFile_ = std::move(value); }
  double MinXICHeight() const noexcept { return minXICHeight_; }
  void MinXICHeight(double value) noexcept { minXICHeight_ = value; }
  double MinRelSpecInt() const noexcept { return minRelSpecInt_; }
  void MinRelSpecInt(double value) noexcept { minRelSpecInt_ = value; }
  int16_t LabelThr() const noexcept { return labelThr_; }  // percent
  void LabelThr(int16_t value) noexcept { labelThr_ = value; }
  double fromTime() const noexcept { return fromTime_; }  // minutes
  void fromTime(double value) noexcept { fromTime_ = value; }
  double ToTime() const noexcept { return toTime_; }  // minutes
  void ToTime(double value) noexcept { toTime_ = value; }
  bool DisplaySurvey() const noexcept { return displaySurvey_; }
  void DisplaySurvey(bool value) noexcept { displaySurvey_ = value; }
  bool DisplayDependent() const noexcept { return displayDependent_; }
  void DisplayDependent(bool value) noexcept { displayDependent_ = value; }
  bool UseControl() const noexcept { return useControl_; }
  void UseControl(bool value) noexcept { useControl_ = value; }
  const std::string& ControlName() const noexcept { return controlName_; }  // data file path
  void ControlName(std::string value) { controlName_ = std::move(value); }
  int32_t ControlIndex() const noexcept { return controlIndex_; }  // sample number
  void ControlIndex(int32_t value) noexcept { controlIndex_ = value; }

  // --- entries
  // Start (isStart) or end mass of an entry: for a neutral loss the loss mass, for a
  // fragment its m/z.
  double MassValue(int32_t number, bool isNeutralLoss, bool isStart) const;
  void MassValue(int32_t number, bool isNeutralLoss, bool isStart, double value);
  const std::string& Formula(int32_t number, bool isNeutralLoss) const;
  void Formula(int32_t number, bool isNeutralLoss, std::string text);
  bool PositivePolarity(int32_t number, bool isNeutralLoss) const;
  void PositivePolarity(int32_t number, bool isNeutralLoss, bool positive);

  // Set slots of the group, and those of them whose polarity is `positive`.
  int16_t NumEntries(bool isNeutralLoss) const;
  int16_t NumEntriesForPolarity(bool isNeutralLoss, bool positive) const;
  // Start or end mass of the n-th set slot of the group whose polarity is `positive`
  // (counting as NumEntriesForPolarity does); 0 when there are fewer than n. The 0 is
  // the contract callers loop to NumEntriesForPolarity against.
  double MassValueForPolarity(int32_t n, bool isNeutralLoss, bool isStart, bool positive) const;
  // The formula of that same n-th slot (the label of a dependent trace when the
  // entries are formulas); empty when there are fewer than n.
  std::string FormulaForPolarity(int32_t n, bool isNeutralLoss, bool positive) const;

  // Writes the settings file. The file is replaced as a whole (written beside it,
  // then renamed), so a failed save leaves the previous file intact. File-system
  // errors are raised (75 "Path/File access error", 76 "Path not found"; 5 for text
  // that is not valid UTF-8). Text the system's code page cannot hold makes the file
  // UTF-8 with a byte order mark; LoadPrefs reads both.
  void SavePrefs(const std::string& path) const;
  // Reads a settings file. Entries are cleared first; a scalar the file lacks keeps
  // its value. Lines and values that do not read are skipped; it never raises.
  void LoadPrefs(const std::string& path);

 private:
  struct Slot {
    double startMass = 0.0;
    double endMass = 0.0;
    std::string formula;
    bool positive = false;
  };

  // Every slot back to empty with positive polarity.
  void ClearEntries();
  static size_t SlotIndex(int32_t number, bool isNeutralLoss);
  bool IsSet(const Slot& slot) const;
  std::optional<size_t> FindEntryForPolarity(int32_t n, bool isNeutralLoss, bool positive) const;
  // The entry number after the first colon of a label ("Start Mass: 3" gives 3); 0
  // when it is not a number.
  static int16_t IndexAfterColon(const std::string& label);
  void ReadSettingLine(const std::string& label, const std::string& value);

  bool useMasses_ = false;
  double traceWidth_ = 0.0;
  bool confirmedPeaks_ = false;
  bool saveMasses_ = false;
  bool appendMasses_ = false;
  std::string massFile_;
  double minXICHeight_ = 0.0;
  double minRelSpecInt_ = 0.0;
  int16_t labelThr_ = 0;
  double fromTime_ = 0.0;
  double toTime_ = 0.0;
  bool displaySurvey_ = false;
  bool displayDependent_ = false;
  bool useControl_ = false;
  std::string controlName_;
  int32_t controlIndex_ = 0;
  std::array<Slot, kSlotCount> slots_{};
};

}  // namespace velmora::losshunter
