/*
 * Turns the window's fields into a checked request, then turns the request into a result.
 * ValidateConversion reads the numbers in a fixed order and stops at the first refusal.
 * ConvertAmount scales the value by the unit factors and the volumes, and by the molecular weight
 * when exactly one amount unit is molar. FormatConvertedAmount writes the result text. Unit text
 * is checked only when ConvertAmount asks RequireFactor for a factor, so a mistyped unit passes
 * validation and is refused later.
 */
#include "amount_conversion.h"

#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"

namespace velmora::amountcalc {

namespace {

// The value may be zero, but volumes and molecular weight have positive floors, so they are never
// zero when used as divisors below.
constexpr double kMaxValue = 1e30;
constexpr double kMinVolume = 1e-16;
constexpr double kMinMolecularWeight = 1.0;

// Turns a unit with no factor into error 1, the message the window shows for a typed unit it
// cannot read.
double RequireFactor(std::string_view unit) {
  const std::optional<double> factor = UnitFactor(unit);
  if (!factor) throw Error(1, "Assertion failure: illegal unit.");
  return *factor;
}

}  // namespace

// Any text containing "mol" counts, so a typed "kmol" is molar and converts with a factor of 1000.
bool IsMolarUnit(std::string_view unit) { return unit.find("mol") != std::string_view::npos; }

bool NeedsMolecularWeight(std::string_view fromAmountUnit, std::string_view toAmountUnit) {
  return IsMolarUnit(fromAmountUnit) != IsMolarUnit(toAmountUnit);
}

std::optional<double> UnitFactor(std::string_view unit) {
  // Whole base names come first, so "mol" is not read by its 'm' as milli.
  if (unit == "mol" || unit == " " || unit == "g" || unit == "L") return 1.0;
  // Checked before front(), which must not be called on an empty view.
  if (unit.empty()) return std::nullopt;
  // Only the first letter counts from here: "ml" and "mL" both give 0.001, while "cL" and "Mg"
  // give nothing.
  switch (unit.front()) {
    case 'k': return 1000.0;
    case 'm': return 0.001;
    case 'u': return 0.000001;
    case 'n': return 1e-9;
    case 'p': return 1e-12;
    case 'f': return 1e-15;
    default: return std::nullopt;
  }
}

ConversionRequest ValidateConversion(const ConversionFields& fields) {
  ConversionRequest request;
  request.fromAmountUnit = fields.fromAmountUnit;
  request.fromVolumeUnit = fields.fromVolumeUnit;
  request.toAmountUnit = fields.toAmountUnit;
  request.toVolumeUnit = fields.toVolumeUnit;

  // The order value, from volume, to volume, molecular weight, volume units decides which single
  // message the user sees when several fields are wrong.
  request.value = GetValidatedNumber(fields.convertFrom, 0.0, kMaxValue);
  request.fromVolume = GetValidatedNumber(fields.fromVolume, kMinVolume, kMaxValue);
  request.toVolume = GetValidatedNumber(fields.toVolume, kMinVolume, kMaxValue);
  // When not needed, molecularWeight keeps its 0, and ConvertAmount never reads it in that case.
  if (NeedsMolecularWeight(request.fromAmountUnit, request.toAmountUnit)) {
    request.molecularWeight = GetValidatedNumber(fields.molecularWeight, kMinMolecularWeight, kMaxValue);
  }
  // A blank unit on one side only is refused; blank on both sides means a plain amount conversion.
  if ((request.fromVolumeUnit == kNoVolume) != (request.toVolumeUnit == kNoVolume)) {
    throw Error(1, "You must specify both volume units (or neither).");
  }
  return request;
}

double ConvertAmount(const ConversionRequest& request) {
  double v = request.value;
  // For example, 2 nmol to ng gives 2 * 1e-9 / 1e-9 = 2, and the molar-to-mass step below
  // multiplies by MW 500 to give 1000.
  v = CheckedDivide(v * RequireFactor(request.fromAmountUnit), RequireFactor(request.toAmountUnit));
  // Rescales a concentration. For example, 4 ng per 2 uL becomes 4 / 2 * 1 = 2 here, then 2 / 1e-6
  // * 1e-3 = 2000 per mL.
  v = CheckedDivide(v, request.fromVolume) * request.toVolume;
  v = CheckedDivide(v, RequireFactor(request.fromVolumeUnit)) * RequireFactor(request.toVolumeUnit);

  const bool from_molar = IsMolarUnit(request.fromAmountUnit);
  const bool to_molar = IsMolarUnit(request.toAmountUnit);
  if (from_molar && !to_molar) {
    v *= request.molecularWeight;
  } else if (to_molar && !from_molar) {
    v = CheckedDivide(v, request.molecularWeight);
  }
  return v;
}

std::string FormatConvertedAmount(double value) {
  // Small amounts, zero included, read better as mantissa and exponent.
  const bool scientific = value > 1000.0 || !(value >= 0.01);
  return Format(value, scientific ? "0.000e+0" : "0.000");
}

}  // namespace velmora::amountcalc
