#include "velmora/framework/numbers.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "velmora/framework/error.h"
#include "velmora/framework/number_locale.h"

namespace velmora {

namespace {

// 0 means "not yet decided": the user's locale is read on first use.
std::atomic<char> g_separator{0};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest prefix of `text` that is a number in the user's notation:
// sign, digits with at most one decimal separator (at least one digit), then an
// optional exponent that counts only when it carries at least one digit.
size_t NumberPrefixLength(std::string_view text, char separator) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == separator) {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t exponent_digits = 0;
    while (j < text.size() && IsDigit(text[j])) ++j, ++exponent_digits;
    if (exponent_digits > 0) i = j;
  }
  return i;
}

// Converts a prefix found by NumberPrefixLength. strtod is locale-dependent, so the
// user's separator is replaced by '.' and the C locale's reading is used instead.
double ConvertNumber(std::string_view number, char separator) {
  std::string c_text(number);
  for (char& c : c_text) {
    if (c == separator) c = '.';
  }
  // One handle for the process; the C locale never changes, so it is never freed.
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  const double value = c_locale != static_cast<locale_t>(nullptr)
                           ? strtod_l(c_text.c_str(), nullptr, c_locale)
                           : std::strtod(c_text.c_str(), nullptr);
  return value;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A value as the platform sees it when it formats: its decimal expansion rounded to
// 15 significant digits. Rounding that decimal (not the binary value) is what makes
// 2.675 come out as 2.68, the way the users' other tools show it.
struct Decimal {
  bool negative = false;
  std::string digits;  // significant digits without leading zeros; empty for zero
  int exponent = 0;    // value = 0.d1d2d3... x 10^exponent
};

Decimal ToDecimal(double value) {
  Decimal decimal;
  decimal.negative = std::signbit(value);
  if (value == 0.0) return decimal;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  // "d.dddddddddddddde[+-]xx"; the point is whatever the process's C locale uses, so
  // only the digits are taken.
  const char* c = buffer;
  for (; *c != '\0' && *c != 'e'; ++c) {
    if (IsDigit(*c)) decimal.digits.push_back(*c);
  }
  decimal.exponent = std::atoi(c + 1) + 1;
  while (!decimal.digits.empty() && decimal.digits.back() == '0') decimal.digits.pop_back();
  return decimal;
}

// Keeps `count` significant digits (count may be 0 or negative, meaning the value is
// rounded at a position left of its first digit), rounding halves away from zero.
void RoundToDigits(Decimal& decimal, int count) {
  if (decimal.digits.empty() || count >= static_cast<int>(decimal.digits.size())) return;
  if (count < 0) {
    decimal.digits.clear();
    return;
  }
  const bool round_up = decimal.digits[static_cast<size_t>(count)] >= '5';
  decimal.digits.resize(static_cast<size_t>(count));
  if (round_up) {
    int i = count - 1;
    while (i >= 0 && decimal.digits[static_cast<size_t>(i)] == '9') {
      decimal.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      decimal.digits.insert(decimal.digits.begin(), '1');
      ++decimal.exponent;
    } else {
      ++decimal.digits[static_cast<size_t>(i)];
    }
  }
  while (!decimal.digits.empty() && decimal.digits.back() == '0') decimal.digits.pop_back();
}

// Rounds to `places` digits after the decimal point.
void RoundToPlaces(Decimal& decimal, int places) {
  RoundToDigits(decimal, decimal.exponent + places);
}

char DigitAt(const Decimal& decimal, int index) {
  return index >= 0 && index < static_cast<int>(decimal.digits.size())
             ? decimal.digits[static_cast<size_t>(index)]
             : '0';
}

std::string NonFinite(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Infinity" : "Infinity";
}

// A mask of the kind the system uses: literal text around one number made of digit
// placeholders ('0' always shows a digit, '#' only a significant one), an optional
// decimal point and an optional exponent ("e+", "E-", followed by '0' placeholders
// giving its minimum digit count).
struct Mask {
  std::string prefix;
  std::string suffix;
  int integer_placeholders = 0;
  int integer_zeros = 0;      // minimum integer digits
  bool has_point = false;
  int fraction_places = 0;    // maximum decimals
  int fraction_minimum = 0;   // decimals always shown (up to the last '0')
  bool has_exponent = false;
  char exponent_letter = 'E';
  bool exponent_always_signed = false;
  int exponent_minimum_digits = 0;
};

bool IsLiteral(char c) {
  return c == ' ' || c == '-' || c == '+' || c == '$' || c == '(' || c == ')' ||
         (c >= '1' && c <= '9');
}

Mask ParseMask(std::string_view text) {
  if (text == "Scientific") text = "0.00E+00";
  Mask mask;
  size_t i = 0;
  while (i < text.size() && IsLiteral(text[i])) mask.prefix.push_back(text[i++]);
  while (i < text.size() && (text[i] == '0' || text[i] == '#')) {
    ++mask.integer_placeholders;
    if (text[i] == '0') ++mask.integer_zeros;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    mask.has_point = true;
    ++i;
    while (i < text.size() && (text[i] == '0' || text[i] == '#')) {
      ++mask.fraction_places;
      if (text[i] == '0') mask.fraction_minimum = mask.fraction_places;
      ++i;
    }
  }
  if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E') &&
      (text[i + 1] == '+' || text[i + 1] == '-')) {
    mask.has_exponent = true;
    mask.exponent_letter = text[i];
    mask.exponent_always_signed = text[i + 1] == '+';
    i += 2;
    while (i < text.size() && (text[i] == '0' || text[i] == '#')) {
      if (text[i] == '0') ++mask.exponent_minimum_digits;
      ++i;
    }
  }
  while (i < text.size() && IsLiteral(text[i])) mask.suffix.push_back(text[i++]);
  const bool has_placeholder = mask.integer_placeholders + mask.fraction_places > 0;
  if (i != text.size() || !has_placeholder) {
    throw Error(err::kInvalidCall,
                "Invalid procedure call or argument: unsupported number format \"" +
                    std::string(text) + "\"");
  }
  return mask;
}

// Integer digits, decimal point and decimals of an already rounded decimal.
std::string FixedDigits(const Decimal& decimal, const Mask& mask, char separator) {
  std::string out;
  const int integer_digits = std::max(decimal.exponent, 0);
  for (int k = 0; k < mask.integer_zeros - integer_digits; ++k) out.push_back('0');
  for (int k = 0; k < integer_digits; ++k) out.push_back(DigitAt(decimal, k));
  int places = mask.fraction_places;
  while (places > mask.fraction_minimum && DigitAt(decimal, decimal.exponent + places - 1) == '0') {
    --places;
  }
  if (mask.has_point) out.push_back(separator);
  for (int k = 0; k < places; ++k) out.push_back(DigitAt(decimal, decimal.exponent + k));
  return out;
}

std::string FormatFixed(double value, const Mask& mask, char separator, bool& is_zero) {
  Decimal decimal = ToDecimal(value);
  RoundToPlaces(decimal, mask.fraction_places);
  is_zero = decimal.digits.empty();
  return FixedDigits(decimal, mask, separator);
}

std::string FormatExponent(double value, const Mask& mask, char separator, bool& is_zero) {
  // The mantissa has as many integer digits as the mask has integer placeholders
  // ("00.00E+00" gives 12.35E+03), at least one.
  const int integer_digits = std::max(mask.integer_placeholders, 1);
  Decimal decimal = ToDecimal(value);
  RoundToDigits(decimal, integer_digits + mask.fraction_places);
  is_zero = decimal.digits.empty();
  int exponent = 0;
  if (!is_zero) {
    exponent = decimal.exponent - integer_digits;
    decimal.exponent = integer_digits;
  }
  std::string out;
  if (is_zero) {
    // Zero still shows its mantissa digit: ".0e+0" would read as a typo on a label.
    for (int k = 0; k < std::max(mask.integer_zeros, 1); ++k) out.push_back('0');
    if (mask.has_point) out.push_back(separator);
    for (int k = 0; k < mask.fraction_minimum; ++k) out.push_back('0');
  } else {
    for (int k = 0; k < integer_digits; ++k) out.push_back(DigitAt(decimal, k));
    int places = mask.fraction_places;
    while (places > mask.fraction_minimum && DigitAt(decimal, integer_digits + places - 1) == '0') {
      --places;
    }
    if (mask.has_point) out.push_back(separator);
    for (int k = 0; k < places; ++k) out.push_back(DigitAt(decimal, integer_digits + k));
  }
  out.push_back(mask.exponent_letter);
  if (exponent < 0) {
    out.push_back('-');
  } else if (mask.exponent_always_signed) {
    out.push_back('+');
  }
  std::string exponent_digits = std::to_string(std::abs(exponent));
  const int minimum = std::max(mask.exponent_minimum_digits, 1);
  if (static_cast<int>(exponent_digits.size()) < minimum) {
    exponent_digits.insert(0, static_cast<size_t>(minimum) - exponent_digits.size(), '0');
  }
  return out + exponent_digits;
}

template <typename Int>
Int RoundToInteger(double value) {
  if (std::isnan(value)) throw Error::Overflow();
  // Halves go to the even neighbour, as the platform's integer conversions do.
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  if (whole < static_cast<double>(std::numeric_limits<Int>::min()) ||
      whole > static_cast<double>(std::numeric_limits<Int>::max())) {
    throw Error::Overflow();
  }
  return static_cast<Int>(whole);
}

}  // namespace

// A private locale handle, so that reading a locale never changes the process's
// global one, which the host or a plug-in may rely on.
std::optional<std::string> LocaleDecimalPoint(const std::string& name) {
  locale_t locale = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  std::string point = radix != nullptr ? radix : ".";
  freelocale(locale);
  return point;
}

char EnvironmentDecimalSeparator() { return LocaleDecimalPoint("").value_or(".") == "," ? ',' : '.'; }

std::string EnvironmentNumericLocale() {
  // The C library's order of precedence for LC_NUMERIC.
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

char DecimalSeparator() {
  char separator = g_separator.load();
  if (separator == 0) {
    char expected = 0;
    const char detected = EnvironmentDecimalSeparator();
    g_separator.compare_exchange_strong(expected, detected);
    separator = g_separator.load();
  }
  return separator;
}

void SetDecimalSeparator(char separator) {
  if (separator != '.' && separator != ',') {
    throw Error(err::kInvalidCall,
                "Invalid procedure call or argument: the decimal separator must be '.' or ','");
  }
  g_separator.store(separator);
}

ScopedDecimalSeparator::ScopedDecimalSeparator(char separator) : previous_(DecimalSeparator()) {
  SetDecimalSeparator(separator);
}

ScopedDecimalSeparator::~ScopedDecimalSeparator() { g_separator.store(previous_); }

std::optional<double> ParseNumber(std::string_view text) {
  text = TrimBlanks(text);
  const char separator = DecimalSeparator();
  const size_t length = NumberPrefixLength(text, separator);
  if (length == 0 || length != text.size()) return std::nullopt;
  const double value = ConvertNumber(text, separator);
  if (!std::isfinite(value)) return std::nullopt;  // beyond the range of a double
  return value;
}

double LeadingNumber(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  const char separator = DecimalSeparator();
  const size_t length = NumberPrefixLength(text, separator);
  if (length == 0) return 0.0;
  const double value = ConvertNumber(text.substr(0, length), separator);
  if (!std::isfinite(value)) throw Error::Overflow();
  return value;
}

bool IsNumeric(std::string_view text) { return ParseNumber(text).has_value(); }

int16_t ToInt16(double value) { return RoundToInteger<int16_t>(value); }
int32_t ToInt32(double value) { return RoundToInteger<int32_t>(value); }

double ToDouble(std::string_view text) {
  if (const auto value = ParseNumber(text)) return *value;
  // Distinguish a number too large for a double from text that is no number at all.
  const std::string_view trimmed = TrimBlanks(text);
  const char separator = DecimalSeparator();
  const size_t length = NumberPrefixLength(trimmed, separator);
  if (length != 0 && length == trimmed.size()) throw Error::Overflow();
  throw Error::TypeMismatch();
}

int16_t ToInt16(std::string_view text) { return ToInt16(ToDouble(text)); }
int32_t ToInt32(std::string_view text) { return ToInt32(ToDouble(text)); }

std::string Format(double value, std::string_view mask_text) {
  if (mask_text.empty()) return GeneralNumber(value);
  const Mask mask = ParseMask(mask_text);
  if (!std::isfinite(value)) return NonFinite(value);
  const char separator = DecimalSeparator();
  bool is_zero = false;
  const std::string number = mask.has_exponent ? FormatExponent(value, mask, separator, is_zero)
                                                : FormatFixed(value, mask, separator, is_zero);
  // The sign leads the whole text, literals included; a value that rounds to zero
  // carries no sign ("-0.00" in a result column only confuses).
  const bool negative = value < 0 && !is_zero;
  return (negative ? "-" : "") + mask.prefix + number + mask.suffix;
}

std::string GeneralNumber(double value) {
  if (!std::isfinite(value)) return NonFinite(value);
  Decimal decimal = ToDecimal(value);
  RoundToDigits(decimal, 15);
  if (decimal.digits.empty()) return "0";
  const char separator = DecimalSeparator();
  std::string out = decimal.negative ? "-" : "";
  // Position of the first digit as a power of ten: d.ddd x 10^scientific.
  const int scientific = decimal.exponent - 1;
  if (scientific < -4 || scientific >= 15) {
    out.push_back(decimal.digits[0]);
    if (decimal.digits.size() > 1) {
      out.push_back(separator);
      out.append(decimal.digits, 1, std::string::npos);
    }
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", scientific < 0 ? '-' : '+',
                  std::abs(scientific));
    return out + exponent;
  }
  const int digits = static_cast<int>(decimal.digits.size());
  if (decimal.exponent <= 0) {
    out.push_back('0');
    out.push_back(separator);
    out.append(static_cast<size_t>(-decimal.exponent), '0');
    out += decimal.digits;
  } else if (decimal.exponent >= digits) {
    out += decimal.digits;
    out.append(static_cast<size_t>(decimal.exponent - digits), '0');
  } else {
    out.append(decimal.digits, 0, static_cast<size_t>(decimal.exponent));
    out.push_back(separator);
    out.append(decimal.digits, static_cast<size_t>(decimal.exponent), std::string::npos);
  }
  return out;
}

}  // namespace velmora
