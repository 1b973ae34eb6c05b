/*
 * Reads and writes the instrument's two acquisition switches through the settings routines, and
 * lets any caller reach them by name. Each getter reads the stored text and passes it to
 * SwitchReadsOn to decide on or off. Each setter writes a DWORD and then reads the value back, so
 * its result reflects what is now stored, not what was asked for.
 */
#include "c_velmora_processing.h"

#include <array>

#include "velmora/framework/error.h"
#include "velmora/framework/settings.h"

namespace velmora::broadbandtoggle {

namespace {

bool ReadSwitch(const char* valueName) {
  return SwitchReadsOn(GetSettingValue(std::string(), HKEY_LOCAL_MACHINE, kInstrumentKey, valueName));
}

bool WriteSwitch(const char* valueName, bool on) {
  try {
    // A failed write reports false here, so no Error escapes to the caller.
    SaveSettingValue(std::string(), HKEY_LOCAL_MACHINE, kInstrumentKey, valueName, on ? "1" : "0", reg::kDword);
  } catch (const Error&) {
    return false;
  }
  // A write that raised no error is still checked by reading it back. For example, asking for on
  // while the value stays unstored reads back as off, so the call returns false.
  return ReadSwitch(valueName) == on;
}

}  // namespace

bool SwitchReadsOn(const std::string& storedText) { return storedText == "1"; }

std::span<const Member<CVelmoraProcessing>> CVelmoraProcessing::Members() {
  // These are the member names an automation caller passes to Invoke. Each setter takes its first
  // argument as a bool and returns the read-back result as a Variant.
  static const std::array<Member<CVelmoraProcessing>, 4> members{{
      {"GetCurrentStatus", [](CVelmoraProcessing& self, Args) { return Variant(self.GetCurrentStatus()); }},
      {"GetRunSurveyOnce", [](CVelmoraProcessing& self, Args) { return Variant(self.GetRunSurveyOnce()); }},
      {"SetCurrentStatus",
       [](CVelmoraProcessing& self, Args args) { return Variant(self.SetCurrentStatus(Arg(args, 0).ToBool())); }},
      {"SetRunSurveyOnce",
       [](CVelmoraProcessing& self, Args args) { return Variant(self.SetRunSurveyOnce(Arg(args, 0).ToBool())); }},
  }};
  return members;
}

bool CVelmoraProcessing::GetCurrentStatus() const { return ReadSwitch(kAllPrecursorModeValue); }
bool CVelmoraProcessing::GetRunSurveyOnce() const { return ReadSwitch(kRunSurveyOnceValue); }
bool CVelmoraProcessing::SetCurrentStatus(bool bBroadbandActive) const {
  return WriteSwitch(kAllPrecursorModeValue, bBroadbandActive);
}
bool CVelmoraProcessing::SetRunSurveyOnce(bool bOnce) const { return WriteSwitch(kRunSurveyOnceValue, bOnce); }

}  // namespace velmora::broadbandtoggle
