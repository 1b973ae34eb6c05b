/*
 * Checks text as numbers within inclusive bounds using ParseNumber. When the check fails,
 * GetValidatedNumber focuses the edit box and selects its text, then throws Error 1 stating the
 * allowed range.
 */
#include "velmora/framework/number_utils.h"

#include <cmath>

#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"

namespace velmora {

bool IsNumberInRange(std::string_view text, double minimum, double maximum, double& value) {
  const std::optional<double> number = ParseNumber(text);
  if (!number) return false;
  // value is written as soon as parsing succeeds, so an out-of-range number still reaches the
  // caller.
  value = *number;
  return value >= minimum && value <= maximum;
}

double GetValidatedNumber(EditBox& edit, double minimum, double maximum) {
  double value = 0.0;
  if (IsNumberInRange(edit.GetText(), minimum, maximum, value)) return value;
  edit.SetFocus();
  edit.SetSelStart(0);
  edit.SetSelLength(1000);
  throw Error(1, "This field must be a number between " + GeneralNumber(minimum) + " and " +
                     GeneralNumber(maximum) + ".");
}

bool IsIntegerInRange(std::string_view text, int16_t minimum, int16_t maximum, int16_t& value) {
  const std::optional<double> number = ParseNumber(text);
  if (!number) return false;
  int16_t whole = 0;
  try {
    whole = ToInt16(*number);
  } catch (const Error&) {
    return false;  // outside 16 bits: a plain "no", never an error for the caller
  }
  value = whole;
  // value already holds the 16-bit whole, so a fractional number such as 3.5 differs from it and
  // is rejected.
  if (std::fabs(static_cast<double>(whole) - *number) > 1e-16) return false;
  return whole >= minimum && whole <= maximum;
}

}  // namespace velmora
