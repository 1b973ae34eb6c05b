#pragma once
// CVelmoraProcessing: the instrument's two acquisition switches, for this window and
// for any other program (creatable as "BroadbandToggle.CVelmoraProcessing").
//
// The switches are values under HKEY_LOCAL_MACHINE that the acquisition software
// reads: all-precursor fragmentation mode, and running the survey scan only once in
// data-dependent acquisition. A switch reads as on only when its text form is
// exactly "1" (a string "1" as well as the number 1); anything else, a missing value
// or a missing key reads as off. Switches are written as REG_DWORD 1 or 0. The
// object keeps no state of its own.

#include <span>
#include <string>

#include "velmora/framework/automation.h"

namespace velmora::broadbandtoggle {

inline constexpr const char* kInstrumentKey = "SOFTWARE\\Norvane\\Velmora\\Halvion7200";
inline constexpr const char* kAllPrecursorModeValue = "ProductOfAllPrecursorMode";
inline constexpr const char* kRunSurveyOnceValue = "EVQ Run Survey Once";

// Whether a switch's stored text means on.
bool SwitchReadsOn(const std::string& storedText);

class CVelmoraProcessing : public Dispatchable<CVelmoraProcessing> {
 public:
  static std::span<const Member<CVelmoraProcessing>> Members();

  bool GetCurrentStatus() const;
  bool GetRunSurveyOnce() const;

  // Write the switch and report whether the instrument will now see the requested
  // state: false when writing failed, and also when the value was not stored (the
  // registry routines skip a missing or unwritable key without a word), so a caller
  // is never told a mode is set that the acquisition software will not see.
  bool SetCurrentStatus(bool bBroadbandActive) const;
  bool SetRunSurveyOnce(bool bOnce) const;
};

}  // namespace velmora::broadbandtoggle
