/*
 * Exposes the shared CPreferences to callers that reach members by name, through a table of
 * fourteen entries: four methods and ten scalar properties. Every entry acts on
 * CPreferences::Shared(), whichever PreferencesAutomation object the call arrives on, so a file
 * loaded here is what the dialog and the processing see. The entry methods both read and write,
 * choosing by whether their last argument was passed.
 */
#include "preferences_automation.h"

#include <array>

#include "preferences.h"

namespace velmora::losshunter {
namespace {

// Both helpers return the one shared object, so state never lives in the automation object itself.
CPreferences& Prefs() { return CPreferences::Shared(); }

// The settings are the one shared CPreferences, whatever object the call comes to.
CPreferences& PrefsOf(PreferencesAutomation&) { return Prefs(); }

}  // namespace

std::span<const Member<PreferencesAutomation>> PreferencesAutomation::Members() {
  using P = CPreferences;
  // Static, so the span returned below stays valid after Members returns.
  static const std::array<Member<PreferencesAutomation>, 14> members{{
      {"LoadPrefs",
       [](PreferencesAutomation&, Args args) {
         // CPreferences::LoadPrefs clears the entries first and does not raise; settings the file
         // lacks keep their current values.
         Prefs().LoadPrefs(Arg(args, 0).ToString());
         return Variant();
       }},
      {"SavePrefs",
       [](PreferencesAutomation&, Args args) {
         // Errors from saving (75, 76 or 5) reach the caller unchanged.
         Prefs().SavePrefs(Arg(args, 0).ToString());
         return Variant();
       }},
      // MassValue(number, isNeutralLoss, isStart [, value])
      {"MassValue",
       [](PreferencesAutomation&, Args args) {
         // A number outside 1..10 raises error 9 from CPreferences, on both read and write.
         const int32_t number = Arg(args, 0).ToInt32();
         const bool isNeutralLoss = Arg(args, 1).ToBool();
         const bool isStart = Arg(args, 2).ToBool();
         // Four arguments write the mass and return an empty Variant. With three, the call reads,
         // e.g. MassValue(2, True, True) returns the start mass of neutral loss 2.
         if (const Variant* value = OptionalArg(args, 3)) {
           Prefs().MassValue(number, isNeutralLoss, isStart, value->ToDouble());
           return Variant();
         }
         return Variant(Prefs().MassValue(number, isNeutralLoss, isStart));
       }},
      // PositivePolarity(number, isNeutralLoss [, flag])
      {"PositivePolarity",
       [](PreferencesAutomation&, Args args) {
         const int32_t number = Arg(args, 0).ToInt32();
         const bool isNeutralLoss = Arg(args, 1).ToBool();
         // Same rule as MassValue: a third argument writes the polarity, otherwise it is read.
         if (const Variant* value = OptionalArg(args, 2)) {
           Prefs().PositivePolarity(number, isNeutralLoss, value->ToBool());
           return Variant();
         }
         return Variant(Prefs().PositivePolarity(number, isNeutralLoss));
       }},
      PropertyMember<PreferencesAutomation, &PrefsOf, static_cast<bool (P::*)() const noexcept>(&P::UseMasses), static_cast<void (P::*)(bool) noexcept>(&P::UseMasses)>("UseMasses"),
      PropertyMember<PreferencesAutomation, &PrefsOf, static_cast<double (P::*)() const noexcept>(&P::TraceWidth), static_cast<void (P::*)(double) noexcept>(&P::TraceWidth)>("TraceWidth"),
      PropertyMember<PreferencesAutomation, &PrefsOf, static_cast<bool (P::*)() const noexcept>(&P::ConfirmedPeaks), static_cast<void (P::*)(bool) noexcept>(&P::ConfirmedPeaks)>("ConfirmedPeaks"),
      PropertyMember<PreferencesAutomation, &PrefsOf, static_cast<double (P::*)() const noexcept>(&P::MinXICHeight), static_cast<void (P::*)(double) noexcept>(&P::MinXICHeight)>("MinXICHeight"),
      PropertyMember<PreferencesAutomation, &PrefsOf, static_cast<double (P::*)() const noexcept>(&P::MinRelSpecInt), static_cast<void (P::*)(double) noexcept>(&P::MinRelSpecInt)>("MinRelSpecInt"),
      PropertyMember<PreferencesAutomation, &PrefsOf, static_cast<int16_t (P::*)() const noexcept>(&P::LabelThr), static_cast<void (P::*)(int16_t) noexcept>(&P::LabelThr)>("LabelThr"),
      PropertyMember<PreferencesAutomation, &PrefsOf, static_cast<double (P::*)() const noexcept>(&P::fromTime), static_cast<void (P::*)(double) noexcept>(&P::fromTime)>("fromTime"),
      PropertyMember<PreferencesAutomation, &PrefsOf, static_cast<double (P::*)() const noexcept>(&P::ToTime), static_cast<void (P::*)(double) noexcept>(&P::ToTime)>("ToTime"),
      PropertyMember<PreferencesAutomation, &PrefsOf, static_cast<bool (P::*)() const noexcept>(&P::DisplaySurvey), static_cast<void (P::*)(bool) noexcept>(&P::DisplaySurvey)>("DisplaySurvey"),
      PropertyMember<PreferencesAutomation, &PrefsOf, static_cast<bool (P::*)() const noexcept>(&P::DisplayDependent), static_cast<void (P::*)(bool) noexcept>(&P::DisplayDependent)>("DisplayDependent"),
  }};
  return members;
}

}  // namespace velmora::losshunter
