#include "preferences.h"


#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/codepage.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/text_file_reader.h"

namespace velmora::losshunter {

namespace {

// The settings file's labels. Files written by every earlier version carry exactly
// these texts, the blank in "FromT ime: " included, so they must never be "fixed".
enum class Setting {
  UseMasses, StartMass, MassEnd, Formula, Positive, TraceWidth, ConfirmedPeaks, Append, SaveMasses,
  MassFile, MinXICHeight, SpectrumThreshold, SurveyDisplay, DependentDisplay, UseControl, ControlFile,
  ControlIndex, FromTime, ToTime, LabelThreshold,
};

// In the order LoadPrefs tries them; the first whose first five characters match wins.
constexpr std::pair<Setting, std::string_view> kLabels[] = {
    {Setting::UseMasses, "Use Masses:"},
    {Setting::StartMass, "Start Mass: "},
    {Setting::MassEnd, "Mass End: "},
    {Setting::Formula, "Formula :"},
    {Setting::Positive, "Positive: "},
    {Setting::TraceWidth, "Trace Width:"},
    {Setting::ConfirmedPeaks, "Confirmed Peaks:"},
    {Setting::Append, "Append? :"},
    {Setting::SaveMasses, "Save Masses? :"},
    {Setting::MassFile, "MassFile:"},
    {Setting::MinXICHeight, "Min XIC Peak Height:"},
    {Setting::SpectrumThreshold, "Spectrum % Threshold:"},
    {Setting::SurveyDisplay, "Survey Trace Display: "},
    {Setting::DependentDisplay, "Dependent Trace Display: "},
    {Setting::UseControl, "Use Control Sample: "},
    {Setting::ControlFile, "Vdat File Control: "},
    {Setting::ControlIndex, "Sample Index Control: "},
    {Setting::FromTime, "FromT ime: "},
    {Setting::ToTime, "To Time: "},
    {Setting::LabelThreshold, "Label Threshold: "},
};

constexpr std::string_view LabelOf(Setting setting) {
  for (const auto& [s, text] : kLabels) {
    if (s == setting) return text;
  }
  return {};
}

// The labels are told apart by their first five characters; a label that is not
// even five characters long names no setting.
constexpr size_t kSignificantLength = 5;

std::optional<Setting> MatchLabel(std::string_view field) {
  if (field.size() < kSignificantLength) return std::nullopt;
  for (const auto& [setting, text] : kLabels) {
    if (field.substr(0, kSignificantLength) == text.substr(0, kSignificantLength)) return setting;
  }
  return std::nullopt;
}

std::string BoolText(bool value) { return value ? "1" : "0"; }

// Only the whole number 1 reads as true: not 0.6 or 1.4, which a conversion to a whole
// number would round to 1. Text that is no number raises 13.
bool TextToBool(const std::string& text) { return ToDouble(text) == 1.0; }

// The file's lines, each a label, a tab and a value, in the file's order.
class SettingsText {
 public:
  void Add(Setting setting, const std::string& value) { Add(std::string(LabelOf(setting)), value); }
  void Add(std::string label, const std::string& value) {
    text_ += label;
    text_ += '\t';
    text_ += value;
    text_ += "\r\n";
  }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// Replaces the file with `utf8` atomically: a failure half-way never leaves a
// truncated settings file behind, nor loses the previous one. The file is in the
// system's code page unless it holds a character that page lacks (a result path in
// Greek, a formula with a subscript): then it is UTF-8 behind a byte order mark,
// which LoadPrefs reads as well, instead of not being written at all.
void ReplaceFile(const std::string& path, const std::string& utf8) {
  ReplaceFileAtomically(ResolvePath(path), Utf8ToTextFile(utf8), MissingFolder::kRefuse);
}

}  // namespace

CPreferences& CPreferences::Shared() {
  static CPreferences preferences;
  return preferences;
}

std::string CPreferences::DefaultSettingsFile() {
  // Beside the library this very function was loaded from: the plug-in, or the test
  // program that links the same code.
  return LibraryFolderOf(reinterpret_cast<const void*>(&CPreferences::DefaultSettingsFile)) + kDefaultFileName;
}

size_t CPreferences::SlotIndex(int32_t number, bool isNeutralLoss) {
  if (number < 1 || number > kEntriesPerGroup) throw Error::SubscriptOutOfRange();
  return static_cast<size_t>(number - 1 + (isNeutralLoss ? 0 : kEntriesPerGroup));
}

double CPreferences::MassValue(int32_t number, bool isNeutralLoss, bool isStart) const {
  const Slot& slot = slots_[SlotIndex(number, isNeutralLoss)];
  return isStart ? slot.startMass : slot.endMass;
}

void CPreferences::MassValue(int32_t number, bool isNeutralLoss, bool isStart, double value) {
  Slot& slot = slots_[SlotIndex(number, isNeutralLoss)];
  (isStart ? slot.startMass : slot.endMass) = value;
}

const std::string& CPreferences::Formula(int32_t number, bool isNeutralLoss) const {
  return slots_[SlotIndex(number, isNeutralLoss)].formula;
}

void CPreferences::Formula(int32_t number, bool isNeutralLoss, std::string text) {
  slots_[SlotIndex(number, isNeutralLoss)].formula = std::move(text);
}

bool CPreferences::PositivePolarity(int32_t number, bool isNeutralLoss) const {
  return slots_[SlotIndex(number, isNeutralLoss)].positive;
}

void CPreferences::PositivePolarity(int32_t number, bool isNeutralLoss, bool positive) {
  slots_[SlotIndex(number, isNeutralLoss)].positive = positive;
}

bool CPreferences::IsSet(const Slot& slot) const {
  return useMasses_ ? slot.startMass > 0.0 : !slot.formula.empty();
}

int16_t CPreferences::NumEntries(bool isNeutralLoss) const {
  int16_t count = 0;
  for (int32_t number = 1; number <= kEntriesPerGroup; ++number) {
    if (IsSet(slots_[SlotIndex(number, isNeutralLoss)])) ++count;
  }
  return count;
}

int16_t CPreferences::NumEntriesForPolarity(bool isNeutralLoss, bool positive) const {
  int16_t count = 0;
  for (int32_t number = 1; number <= kEntriesPerGroup; ++number) {
    const Slot& slot = slots_[SlotIndex(number, isNeutralLoss)];
    if (IsSet(slot) && slot.positive == positive) ++count;
  }
  return count;
}

std::optional<size_t> CPreferences::FindEntryForPolarity(int32_t n, bool isNeutralLoss, bool positive) const {
  int32_t seen = 0;
  for (int32_t number = 1; number <= kEntriesPerGroup; ++number) {
    const size_t index = SlotIndex(number, isNeutralLoss);
    if (IsSet(slots_[index]) && slots_[index].positive == positive && ++seen == n) return index;
  }
  return std::nullopt;
}

double CPreferences::MassValueForPolarity(int32_t n, bool isNeutralLoss, bool isStart, bool positive) const {
  const auto index = FindEntryForPolarity(n, isNeutralLoss, positive);
  if (!index) return 0.0;
  return isStart ? slots_[*index].startMass : slots_[*index].endMass;
}

std::string CPreferences::FormulaForPolarity(int32_t n, bool isNeutralLoss, bool positive) const {
  const auto index = FindEntryForPolarity(n, isNeutralLoss, positive);
  return index ? slots_[*index].formula : std::string();
}

void CPreferences::ClearEntries() {
  for (Slot& slot : slots_) slot = Slot{0.0, 0.0, {}, true};
}

void CPreferences::SavePrefs(const std::string& path) const {
  SettingsText file;
  file.Add(Setting::UseMasses, BoolText(useMasses_));
  for (int32_t slot_number = 1; slot_number <= kSlotCount; ++slot_number) {
    const Slot& slot = slots_[static_cast<size_t>(slot_number - 1)];
    const std::string number = std::to_string(slot_number);
    if (!useMasses_) {
      if (!slot.formula.empty()) file.Add(std::string(LabelOf(Setting::Formula)) + number, slot.formula);
    } else if (slot.startMass > 0.0) {
      file.Add(std::string(LabelOf(Setting::StartMass)) + number, Format(slot.startMass, "0.0000"));
      file.Add(std::string(LabelOf(Setting::MassEnd)) + number, Format(slot.endMass, "0.0000"));
    }
  }
  // The polarity of every slot that holds anything, whichever kind is in use, so that
  // switching between masses and formulas in the dialog keeps both kinds' polarities.
  for (int32_t slot_number = 1; slot_number <= kSlotCount; ++slot_number) {
    const Slot& slot = slots_[static_cast<size_t>(slot_number - 1)];
    if (slot.startMass > 0.0 || !slot.formula.empty()) {
      file.Add(std::string(LabelOf(Setting::Positive)) + std::to_string(slot_number), BoolText(slot.positive));
    }
  }
  file.Add(Setting::ConfirmedPeaks, BoolText(confirmedPeaks_));
  file.Add(Setting::SaveMasses, BoolText(saveMasses_));
  file.Add(Setting::MinXICHeight, Format(minXICHeight_, "0.0"));
  file.Add(Setting::SpectrumThreshold, Format(minRelSpecInt_, "0.0"));
  file.Add(Setting::Append, BoolText(appendMasses_));
  file.Add(Setting::SurveyDisplay, BoolText(displaySurvey_));
  file.Add(Setting::DependentDisplay, BoolText(displayDependent_));
  file.Add(Setting::UseControl, BoolText(useControl_));
  file.Add(Setting::MassFile, massFile_);
  file.Add(Setting::ControlFile, controlName_);
  file.Add(Setting::ControlIndex, GeneralNumber(controlIndex_));
  file.Add(Setting::TraceWidth, Format(traceWidth_, "0.0000"));
  file.Add(Setting::FromTime, Format(fromTime_, "0.000"));
  file.Add(Setting::ToTime, Format(toTime_, "0.000"));
  file.Add(Setting::LabelThreshold, Format(labelThr_, "0"));
  ReplaceFile(path, file.text());
}

int16_t CPreferences::IndexAfterColon(const std::string& label) {
  const size_t colon = label.find(':');
  if (colon == std::string::npos) return 0;
  const std::string_view after = std::string_view(label).substr(colon + 1);
  return IsNumeric(after) ? ToInt16(after) : int16_t{0};
}

void CPreferences::ReadSettingLine(const std::string& label, const std::string& value) {
  const auto setting = MatchLabel(label);
  if (!setting) return;
  // The slot a numbered entry line is for; 0 means the line names none. A number
  // beyond the twenty slots raises 9 here, which skips the line like any bad value.
  auto entry_slot = [&]() -> Slot* {
    const int16_t number = IndexAfterColon(label);
    if (number == 0) return nullptr;
    if (number < 1 || number > kSlotCount) throw Error::SubscriptOutOfRange();
    return &slots_[static_cast<size_t>(number - 1)];
  };
  switch (*setting) {
    case Setting::UseMasses: useMasses_ = TextToBool(value); break;
    case Setting::StartMass:
      if (Slot* slot = entry_slot()) slot->startMass = ToDouble(value);
      break;
    case Setting::MassEnd:
      if (Slot* slot = entry_slot()) slot->endMass = ToDouble(value);
      break;
    case Setting::Formula:
      if (Slot* slot = entry_slot()) slot->formula = value;
      break;
    case Setting::Positive:
      if (Slot* slot = entry_slot()) slot->positive = TextToBool(value);
      break;
    case Setting::TraceWidth: traceWidth_ = ToDouble(value); break;
    case Setting::ConfirmedPeaks: confirmedPeaks_ = TextToBool(value); break;
    case Setting::Append: appendMasses_ = TextToBool(value); break;
    case Setting::SaveMasses: saveMasses_ = TextToBool(value); break;
    case Setting::MassFile: massFile_ = value; break;
    case Setting::MinXICHeight: minXICHeight_ = ToDouble(value); break;
    case Setting::SpectrumThreshold: minRelSpecInt_ = ToDouble(value); break;
    case Setting::SurveyDisplay: displaySurvey_ = TextToBool(value); break;
    case Setting::DependentDisplay: displayDependent_ = TextToBool(value); break;
    case Setting::UseControl: useControl_ = TextToBool(value); break;
    case Setting::ControlFile: controlName_ = value; break;
    case Setting::ControlIndex: controlIndex_ = ToInt32(value); break;
    case Setting::FromTime: fromTime_ = ToDouble(value); break;
    case Setting::ToTime: toTime_ = ToDouble(value); break;
    case Setting::LabelThreshold: labelThr_ = ToInt16(value); break;
  }
}

void CPreferences::LoadPrefs(const std::string& path) {
  ClearEntries();
  // Settings are optional: a missing, empty or damaged file, or a line written by a
  // later version, leaves what it cannot read as it was.
  TabTextFileReader reader;
  try {
    reader.SetFile(path);
  } catch (const Error&) {
    return;
  }
  while (reader.MoreLines()) {
    try {
      const std::vector<std::string> fields = reader.ReadNextLine();
      if (fields.size() < 2) continue;
      ReadSettingLine(fields[0], fields[1]);
    } catch (const Error&) {
      // This line's value does not read; the next line may.
    }
  }
}

}  // namespace velmora::losshunter
