#include "preferences_automation.h"

#include <array>

#include "preferences.h"

namespace velmora::losshunter {

std::span<const Member<PreferencesAutomation>> PreferencesAutomation::Members() {
  static const std::array<Member<PreferencesAutomation>, 2> members{{
      {"LoadPrefs",
       [](PreferencesAutomation&, Args args) {
         CPreferences::Shared().LoadPrefs(Arg(args, 0).ToString());
         return Variant();
       }},
      {"SavePrefs",
       [](PreferencesAutomation&, Args args) {
         CPreferences::Shared().SavePrefs(Arg(args, 0).ToString());
         return Variant();
       }},
  }};
  return members;
}

}  // namespace velmora::losshunter
