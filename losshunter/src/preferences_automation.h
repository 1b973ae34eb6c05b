#pragma once
// "LossHunter.CPreferences": the plug-in's shared preferences as other programs reach
// them. A program (or a session) that drives CAnProcessing without the preferences
// dialog loads a settings file here first, exactly as the dialog would have filled
// the preferences; saving writes the same file the dialog writes.

#include <span>

#include "velmora/framework/automation.h"

namespace velmora::losshunter {

class PreferencesAutomation : public Dispatchable<PreferencesAutomation> {
 public:
  static std::span<const Member<PreferencesAutomation>> Members();
};

}  // namespace velmora::losshunter
