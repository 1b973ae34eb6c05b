/*
 * Holds the six TopIonTracer settings in memory. An instance loads them from the per-user store
 * when it is made, and SavePrefs writes them back together. Three setters check their value and
 * throw an Error with a number and text, leaving the held value unchanged; the others take any
 * value. Members publishes SavePrefs and the six properties by name, which is the route other
 * programs and the tests use.
 */
#include "script_prefs.h"

#include <array>
#include <string>

#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"

namespace velmora::topiontracer {
namespace {

// Keys and default texts, in the order they are loaded and stored.
constexpr const char* kMassTolKey = "Mass Tolerance";
constexpr const char* kStartMassKey = "Start Mass";
constexpr const char* kStopMassKey = "Stop Mass";
constexpr const char* kThresholdKey = "Threshold (counts)";
constexpr const char* kAdcChannelKey = "ADC Channel";
constexpr const char* kOverlayAdcKey = "Overlay ADC";

// A missing key reads as its default, written with the user's decimal separator: a
// default of "0.5" would not convert where the separator is a comma.
std::string Load(const char* key, double defaultValue) {
  // GetAppSetting returns the passed default text when the key is absent, so a first run yields
  // "100", "1000" and the other defaults.
  return GetAppSetting(kSettingsApp, kSettingsSection, key, GeneralNumber(defaultValue));
}

}  // namespace

MScriptPrefs::MScriptPrefs() {
  // Loading takes the stored values as they are: the checks are for values being set.
  mass_tol_ = ToDouble(Load(kMassTolKey, 0.5));
  min_mass_ = ToDouble(Load(kStartMassKey, 100));
  max_mass_ = ToDouble(Load(kStopMassKey, 1000));
  threshold_ = ToDouble(Load(kThresholdKey, 10));
  adc_channel_ = ToInt32(Load(kAdcChannelKey, 1));
  // Only a stored 1 turns the overlay on; "2" or "0" both read as off.
  use_adc_ = ToInt32(Load(kOverlayAdcKey, 0)) == 1;
}

void MScriptPrefs::SavePrefs() {
  // One change for all six: a failed write stores none of them.
  SaveAppSettings(kSettingsApp, kSettingsSection,
                  {{kMassTolKey, GeneralNumber(mass_tol_)},
                   {kStartMassKey, GeneralNumber(min_mass_)},
                   {kStopMassKey, GeneralNumber(max_mass_)},
                   {kThresholdKey, GeneralNumber(threshold_)},
                   {kAdcChannelKey, std::to_string(adc_channel_)},
                   {kOverlayAdcKey, use_adc_ ? "1" : "0"}});
}

void MScriptPrefs::BPCThreshold(double threshold) {
  // Written as a negated test so that NaN is refused too: 0.99 raises 34, while 1 is taken.
  if (!(threshold >= 1.0)) throw Error(34, "The intensity threshold must be set to 1 count or more.");
  threshold_ = threshold;
}

void MScriptPrefs::MaxMass(double mass) {
  // The value must be strictly higher than the MinMass held now: with 500 held, 500 raises 14 and
  // 500.1 is taken. A caller changing both must set MinMass first, since MinMass itself is not
  // compared.
  if (!(mass > min_mass_)) throw Error(14, "The stop mass must be higher than the start mass.");
  max_mass_ = mass;
}

int16_t MScriptPrefs::ADCChannel() const { return ToInt16(static_cast<double>(adc_channel_)); }

void MScriptPrefs::ADCChannel(int16_t channel) {
  // Both ends are allowed; 0 and 17 raise 55.
  if (channel < 1 || channel > 16) throw Error(55, "The valid ADC channel number is a number from 1 to 16.");
  adc_channel_ = channel;
}

std::span<const Member<MScriptPrefs>> MScriptPrefs::Members() {
  using P = MScriptPrefs;
  // The static_casts pick the getter or setter out of each overloaded pair. The exception
  // specification must match, so the three checking setters are cast without noexcept.
  static const std::array<Member<MScriptPrefs>, 7> members{{
      {"SavePrefs",
       [](MScriptPrefs& self, Args) {
         self.SavePrefs();
         return Variant();
       }},
      PropertyMember<P, &Self<P>, static_cast<bool (P::*)() const noexcept>(&P::UseADC),
                     static_cast<void (P::*)(bool) noexcept>(&P::UseADC)>("UseADC"),
      PropertyMember<P, &Self<P>, static_cast<double (P::*)() const noexcept>(&P::massTol),
                     static_cast<void (P::*)(double) noexcept>(&P::massTol)>("massTol"),
      PropertyMember<P, &Self<P>, static_cast<double (P::*)() const noexcept>(&P::BPCThreshold),
                     static_cast<void (P::*)(double)>(&P::BPCThreshold)>("BPCThreshold"),
      PropertyMember<P, &Self<P>, static_cast<double (P::*)() const noexcept>(&P::MinMass),
                     static_cast<void (P::*)(double) noexcept>(&P::MinMass)>("MinMass"),
      PropertyMember<P, &Self<P>, static_cast<double (P::*)() const noexcept>(&P::MaxMass),
                     static_cast<void (P::*)(double)>(&P::MaxMass)>("MaxMass"),
      PropertyMember<P, &Self<P>, static_cast<int16_t (P::*)() const>(&P::ADCChannel),
                     static_cast<void (P::*)(int16_t)>(&P::ADCChannel)>("ADCChannel"),
  }};
  return members;
}

}  // namespace velmora::topiontracer
