#pragma once
// Parsing and formatting numbers the way the scripts' original platform did.
//
// One module does all of it so that every dialog, title, label and file agrees.
// The decimal separator is the user's (process-wide, taken from the C library's
// LC_NUMERIC locale at first use, or set explicitly); the exponent letter is E/e.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The user's decimal separator: '.' or ','.
char DecimalSeparator();
// Raises error 5 for anything but '.' or ','.
void SetDecimalSeparator(char separator);

// The separator of the LC_NUMERIC locale that the environment names now (LC_ALL,
// LC_NUMERIC, LANG), read without touching the process's global locale; '.' when
// that locale is not installed. DecimalSeparator() starts from this value.
char EnvironmentDecimalSeparator();

// Sets the separator for a scope (tests run the tables under both locales).
class ScopedDecimalSeparator {
 public:
  explicit ScopedDecimalSeparator(char separator);
  ~ScopedDecimalSeparator();
  ScopedDecimalSeparator(const ScopedDecimalSeparator&) = delete;
  ScopedDecimalSeparator& operator=(const ScopedDecimalSeparator&) = delete;

 private:
  char previous_;
};

// Whole-text conversion: optional sign, digits with the locale's decimal separator,
// optional exponent "E[+-]digits", leading and trailing blanks allowed. Empty text or
// any other character gives nothing.
std::optional<double> ParseNumber(std::string_view text);

// The longest leading numeric part of the text (after leading blanks); 0 when none.
double LeadingNumber(std::string_view text);

// True when ParseNumber would succeed.
bool IsNumeric(std::string_view text);

// Conversions to whole numbers round halves to the even neighbour and raise
// error 6 (overflow) outside the type's range.
int16_t ToInt16(double value);
int32_t ToInt32(double value);
// Text conversions raise error 13 when the text is not numeric, then as above.
int16_t ToInt16(std::string_view text);
int32_t ToInt32(std::string_view text);
double ToDouble(std::string_view text);

// Formats with one of the system's masks ("0.000", "0.00", "0.0", "0", "0.0000",
// " 0.000", "#0.0", "#0.00", "#.0e+", "0.000e+0", "0.00000", "Scientific"), rounding
// halves away from zero. Raises error 5 for a mask the system does not use.
//
// Masks are read by the platform's rules: '0' always shows a digit, '#' only a
// significant one, '.' is the user's separator, "e+"/"E-" start an exponent whose
// '0's give its minimum digits, and blanks, signs, '$', parentheses and the digits
// 1-9 are literal text ("0.0001" is three decimals followed by a literal 1).
// Rounding applies to the value's 15-significant-digit decimal form, so 2.675 gives
// 2.68 although its binary value lies just below. The minus sign leads the whole text;
// a value that rounds to zero is written without it. An empty mask gives
// GeneralNumber(value); NaN and infinities give "NaN", "Infinity", "-Infinity".
std::string Format(double value, std::string_view mask);

// General number form: up to 15 significant digits, no grouping, the locale's
// decimal separator, exponent form for very small or large magnitudes, no trailing
// zeros (0.001, 1000000, 1E-05, 1E+15).
std::string GeneralNumber(double value);

}  // namespace velmora
