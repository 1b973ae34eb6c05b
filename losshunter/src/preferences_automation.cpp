#include "preferences_automation.h"

#include <array>

#include "preferences.h"

namespace velmora::losshunter {
namespace {

CPreferences& Prefs() { return CPreferences::Shared(); }

// A scalar setting: read with no argument; a call with one argument (or a property
// put) writes it. Callers that can only call members by name, such as sessions,
// write settings that way.
template <auto Get, auto Set, class Convert>
Member<PreferencesAutomation> Scalar(const char* name) {
  return {name,
          [](PreferencesAutomation&, Args args) {
            if (const Variant* value = OptionalArg(args, 0)) {
              (Prefs().*Set)(Convert{}(*value));
              return Variant();
            }
            return Variant((Prefs().*Get)());
          },
          [](PreferencesAutomation&, const Variant& value) { (Prefs().*Set)(Convert{}(value)); }};
}

struct ToBool {
  bool operator()(const Variant& v) const { return v.ToBool(); }
};
struct ToDouble {
  double operator()(const Variant& v) const { return v.ToDouble(); }
};
struct ToInt16 {
  int16_t operator()(const Variant& v) const { return v.ToInt16(); }
};

}  // namespace

std::span<const Member<PreferencesAutomation>> PreferencesAutomation::Members() {
  using P = CPreferences;
  static const std::array<Member<PreferencesAutomation>, 14> members{{
      {"LoadPrefs",
       [](PreferencesAutomation&, Args args) {
         Prefs().LoadPrefs(Arg(args, 0).ToString());
         return Variant();
       }},
      {"SavePrefs",
       [](PreferencesAutomation&, Args args) {
         Prefs().SavePrefs(Arg(args, 0).ToString());
         return Variant();
       }},
      // MassValue(number, isNeutralLoss, isStart [, value])
      {"MassValue",
       [](PreferencesAutomation&, Args args) {
         const int32_t number = Arg(args, 0).ToInt32();
         const bool isNeutralLoss = Arg(args, 1).ToBool();
         const bool isStart = Arg(args, 2).ToBool();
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
         if (const Variant* value = OptionalArg(args, 2)) {
           Prefs().PositivePolarity(number, isNeutralLoss, value->ToBool());
           return Variant();
         }
         return Variant(Prefs().PositivePolarity(number, isNeutralLoss));
       }},
      Scalar<static_cast<bool (P::*)() const noexcept>(&P::UseMasses), static_cast<void (P::*)(bool) noexcept>(&P::UseMasses), ToBool>("UseMasses"),
      Scalar<static_cast<double (P::*)() const noexcept>(&P::TraceWidth), static_cast<void (P::*)(double) noexcept>(&P::TraceWidth), ToDouble>("TraceWidth"),
      Scalar<static_cast<bool (P::*)() const noexcept>(&P::ConfirmedPeaks), static_cast<void (P::*)(bool) noexcept>(&P::ConfirmedPeaks), ToBool>("ConfirmedPeaks"),
      Scalar<static_cast<double (P::*)() const noexcept>(&P::MinXICHeight), static_cast<void (P::*)(double) noexcept>(&P::MinXICHeight), ToDouble>("MinXICHeight"),
      Scalar<static_cast<double (P::*)() const noexcept>(&P::MinRelSpecInt), static_cast<void (P::*)(double) noexcept>(&P::MinRelSpecInt), ToDouble>("MinRelSpecInt"),
      Scalar<static_cast<int16_t (P::*)() const noexcept>(&P::LabelThr), static_cast<void (P::*)(int16_t) noexcept>(&P::LabelThr), ToInt16>("LabelThr"),
      Scalar<static_cast<double (P::*)() const noexcept>(&P::fromTime), static_cast<void (P::*)(double) noexcept>(&P::fromTime), ToDouble>("fromTime"),
      Scalar<static_cast<double (P::*)() const noexcept>(&P::ToTime), static_cast<void (P::*)(double) noexcept>(&P::ToTime), ToDouble>("ToTime"),
      Scalar<static_cast<bool (P::*)() const noexcept>(&P::DisplaySurvey), static_cast<void (P::*)(bool) noexcept>(&P::DisplaySurvey), ToBool>("DisplaySurvey"),
      Scalar<static_cast<bool (P::*)() const noexcept>(&P::DisplayDependent), static_cast<void (P::*)(bool) noexcept>(&P::DisplayDependent), ToBool>("DisplayDependent"),
  }};
  return members;
}

}  // namespace velmora::losshunter
