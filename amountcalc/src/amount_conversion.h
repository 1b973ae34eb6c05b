#pragma once
// The calculator's arithmetic: unit factors, the order in which the fields are
// checked, the conversion itself and the way the result is written.
//
// Kept apart from the window so the rules can be checked against a table of cases
// without a dialog; the window reads its controls into a ConversionFields, stores
// its settings between ValidateConversion and ConvertAmount, and shows the text of
// FormatConvertedAmount.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/framework/number_utils.h"

namespace velmora::amountcalc {

// The lists of both amount and both volume combo boxes, in their order. The blank
// volume unit means "no volume".
inline constexpr std::array<const char*, 13> kAmountUnits{
    "mol", "mmol", "umol", "nmol", "pmol", "fmol", "kg", "g", "mg", "ug", "ng", "pg", "fg"};
inline constexpr std::array<const char*, 7> kVolumeUnits{" ", "L", "mL", "uL", "nL", "pL", "fL"};
inline constexpr std::string_view kNoVolume = " ";

// Molar units are those that name moles; a typed unit such as "kmol" counts too.
bool IsMolarUnit(std::string_view unit);

// Exactly one of the two amount units is molar: only then does the molecular weight
// take part (and only then are its fields enabled).
bool NeedsMolecularWeight(std::string_view fromAmountUnit, std::string_view toAmountUnit);

// The unit's factor to its base unit (mol, g, L): 1 for "mol", " ", "g" and "L",
// otherwise by the case-sensitive prefix letter (k, m, u, n, p, f). Nothing for any
// other text, so "Mg" is no unit at all rather than a megagram.
std::optional<double> UnitFactor(std::string_view unit);

// The checked numbers and the units as typed or picked.
struct ConversionRequest {
  double value = 0.0;
  std::string fromAmountUnit;
  double fromVolume = 1.0;
  std::string fromVolumeUnit;
  std::string toAmountUnit;
  double toVolume = 1.0;
  std::string toVolumeUnit;
  double molecularWeight = 0.0;  // g/mol; only meaningful when NeedsMolecularWeight
};

// The window's fields, as the checks need them: the numeric ones as edit boxes so a
// failed check can put the user back into the field.
struct ConversionFields {
  EditBox& convertFrom;
  EditBox& fromVolume;
  EditBox& toVolume;
  EditBox& molecularWeight;
  std::string fromAmountUnit;
  std::string fromVolumeUnit;
  std::string toAmountUnit;
  std::string toVolumeUnit;
};

// Checks the fields in the window's order and stops at the first failure (error 1):
// the value [0, 1e30]; the two volumes [1e-16, 1e30] whatever their units; the
// molecular weight [1, 1e30] only when exactly one amount unit is molar; then both
// volume units or neither. The units themselves are checked by ConvertAmount.
ConversionRequest ValidateConversion(const ConversionFields& fields);

// The value in the target units. Raises error 1 "Assertion failure: illegal unit."
// when a unit has no factor, and error 11 on a zero divisor.
double ConvertAmount(const ConversionRequest& request);

// "0.000e+0" above 1000 or below 0.01 (so 0 too), else "0.000".
std::string FormatConvertedAmount(double value);

}  // namespace velmora::amountcalc
