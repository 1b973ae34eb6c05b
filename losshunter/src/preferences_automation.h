#pragma once
// "LossHunter.CPreferences": the plug-in's shared preferences as other programs reach
// them. A program (or a session) that drives CAnProcessing without the preferences
// dialog loads a settings file here first, or sets the entries and settings one by
// one (a setting called with one argument is written, so that callers limited to
// calling members by name can write it); saving writes the file the dialog writes.

#include <span>

#include "velmora/framework/automation.h"

namespace velmora::losshunter {

class PreferencesAutomation : public Dispatchable<PreferencesAutomation> {
 public:
  static std::span<const Member<PreferencesAutomation>> Members();
};

}  // namespace velmora::losshunter
