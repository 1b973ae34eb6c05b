#pragma once
// MScriptPrefs: TopIonTracer's six settings, kept per user.
//
// Creating one loads the stored settings (application "Top Ion Tracer", section
// "Script Settings"; a missing key reads as its default); setting a property checks
// the value; SavePrefs stores all six. It is a public class of the plug-in
// ("TopIonTracer.MScriptPrefs"), so other programs read and change the settings
// through it; every instance loads the store when created.

#include <cstdint>
#include <span>

#include "velmora/framework/automation.h"

namespace velmora::topiontracer {

inline constexpr const char* kSettingsApp = "Top Ion Tracer";
inline constexpr const char* kSettingsSection = "Script Settings";

class MScriptPrefs : public Dispatchable<MScriptPrefs> {
 public:
  // Raises error 13 when a stored text does not convert to its number.
  MScriptPrefs();

  static std::span<const Member<MScriptPrefs>> Members();

  // Stores all six values as text (numbers in their general form with the user's
  // decimal separator; UseADC as "1" or "0"). Raises when the store cannot be written.
  void SavePrefs();

  // Overlay the ADC trace. Any value is taken.
  bool UseADC() const noexcept { return use_adc_; }
  void UseADC(bool use) noexcept { use_adc_ = use; }
  // Mass tolerance, amu: base-peak masses within half of it of a listed mass are
  // merged, and each XIC spans the mass plus and minus half of it. Any value is taken.
  double massTol() const noexcept { return mass_tol_; }
  void massTol(double tolerance) noexcept { mass_tol_ = tolerance; }
  // A base peak counts only above this intensity. Below 1: error 34.
  double BPCThreshold() const noexcept { return threshold_; }
  void BPCThreshold(double threshold);
  // The mass window searched for each spectrum's base peak, amu. MaxMass not above
  // the MinMass held at that moment: error 14.
  double MinMass() const noexcept { return min_mass_; }
  void MinMass(double mass) noexcept { min_mass_ = mass; }
  double MaxMass() const noexcept { return max_mass_; }
  void MaxMass(double mass);
  // ADC channel 1..16 (the host counts from 0); others: error 55. Held as 32 bits, so
  // a stored value beyond 16 bits reads as an overflow (6) through this property.
  int16_t ADCChannel() const;
  void ADCChannel(int16_t channel);

 private:
  bool use_adc_ = false;
  double mass_tol_ = 0.5;
  double threshold_ = 10.0;
  double min_mass_ = 100.0;
  double max_mass_ = 1000.0;
  int32_t adc_channel_ = 1;
};

}  // namespace velmora::topiontracer
