// Number parsing and formatting, run under both decimal separators: every case is
// written with '.', and the comma run expects ',' wherever the user's separator goes.

#include "velmora/framework/numbers.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velmora/framework/error.h"

namespace velmora {
namespace {

// Replaces each '.' with the given separator and leaves ',' untouched, so cases written in '.'
// notation read in the run's own notation.
std::string WithSeparator(std::string text, char separator) {
  for (char& c : text) {
    if (c == '.') c = separator;
  }
  return text;
}

// Returns the number of the Error the call throws, or 0 when the call returns normally. Exceptions
// of other types pass through.
int ErrorNumberOf(auto&& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.number();
  }
  return 0;
}

// Each TEST_P runs twice, with '.' and with ','. separator_ sets the process separator for the
// test's lifetime, and Local rewrites expected text to match.
class UnderSeparator : public ::testing::TestWithParam<char> {
 protected:
  std::string Local(const std::string& text) const { return WithSeparator(text, GetParam()); }
  ScopedDecimalSeparator separator_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Locales, UnderSeparator, ::testing::Values('.', ','),
                         [](const auto& info) { return info.param == '.' ? "Dot" : "Comma"; });

// One Format call: the value, the mask, and the expected text in '.' notation.
struct FormatCase {
  double value;
  const char* mask;
  const char* expected;
};

// Examples the dialogs and result files depend on, plus the rounding cases where a
// binary double sits just below the decimal half the user typed.
const FormatCase kFormatCases[] = {
    {12346, "0.000e+0", "1.235e+4"},
    {0.005, "0.000e+0", "5.000e-3"},
    {1500000, "0.000e+0", "1.500e+6"},
    {-12346, "0.000e+0", "-1.235e+4"},
    {250, "Scientific", "2.50E+02"},
    {123456789, "Scientific", "1.23E+08"},
    {0.000123, "Scientific", "1.23E-04"},
    {1e100, "Scientific", "1.00E+100"},
    {0, "Scientific", "0.00E+00"},
    {999.5, "Scientific", "1.00E+03"},
    {1234.5, "#.0e+", "1.2e+3"},
    {0.00056, "#.0e+", "5.6e-4"},
    {9.96, "#.0e+", "1.0e+1"},
    {0.25, "#.0e+", "2.5e-1"},
    {2.675, "0.00", "2.68"},
    {1.005, "0.00", "1.01"},
    {-2.675, "0.00", "-2.68"},
    {301.98, "0.00", "301.98"},
    {0.001, "0.00", "0.00"},
    {-0.001, "0.00", "0.00"},
    {123456789012.345, "0.00", "123456789012.35"},
    {0.5, "0", "1"},
    {1.5, "0", "2"},
    {2.5, "0", "3"},
    {-2.5, "0", "-3"},
    {1e20, "0", "100000000000000000000"},
    {0.05, "0.0", "0.1"},
    {0.04999, "0.0", "0.0"},
    {1234.56785, "0.0000", "1234.5679"},
    {9.9999, "0.000", "10.000"},
    {5, " 0.000", " 5.000"},
    {12.3456, " 0.000", " 12.346"},
    {0.05, "#0.0", "0.1"},
    {123.45, "#0.0", "123.5"},
    {0.125, "#0.00", "0.13"},
    {7, "#0.00", "7.00"},
    {0.5, "#.00", ".50"},
    {3.14159265, "0.00000", "3.14159"},
    {0.000005, "0.00000", "0.00001"},
    {0.0000049, "0.00000", "0.00000"},
    // A format argument written as the number 0.0001 reads as three decimals and a
    // literal digit 1.
    {2.5, "0.0001", "2.5001"},
};

TEST_P(UnderSeparator, FormatsEveryMaskOfTheSystem) {
  // The masks stay in '.' notation in both runs; only the output is localized, so "1.235e+4" is
  // expected as "1,235e+4" in the comma run.
  for (const FormatCase& c : kFormatCases) {
    EXPECT_EQ(Format(c.value, c.mask), Local(c.expected)) << c.value << " with \"" << c.mask << '"';
  }
}

TEST_P(UnderSeparator, RoundsTheDecimalValueTypedNotItsBinaryNeighbour) {
  // Every value with three decimals, against integer arithmetic: the third decimal
  // decides, a 5 rounds away from zero, whatever the binary double holds.
  for (int thousandths = -100000; thousandths <= 100000; ++thousandths) {
    // Hundredths are computed exactly in integers: adding 5 to the magnitude before dividing by 10
    // rounds a trailing 5 up. So -2675 gives 268 and "-2.68". The minus sign is dropped when the
    // result is zero, so -4 thousandths gives "0.00".
    const int magnitude = std::abs(thousandths);
    const int hundredths = (magnitude + 5) / 10;
    std::string expected = (thousandths < 0 && hundredths != 0) ? "-" : "";
    expected += std::to_string(hundredths / 100) + GetParam();
    expected += std::to_string(hundredths % 100 / 10) + std::to_string(hundredths % 10);
    // thousandths / 1000.0 is the nearest double, which can lie just below the half. The first
    // mismatch stops the loop, so one fault does not produce 200001 failures.
    const std::string got = Format(thousandths / 1000.0, "0.00");
    if (got != expected) {
      ADD_FAILURE() << thousandths << "/1000 gave " << got << ", expected " << expected;
      break;
    }
  }
}

TEST(Format, RefusesMasksTheSystemDoesNotUse) {
  // Grouping, percent, named, date and two-section masks, and a lone space, are refused with
  // kInvalidCall rather than formatted.
  for (const char* mask : {"0,000.00", "0%", "Currency", "dd/mm/yy", "0.00;(0.00)", " "}) {
    EXPECT_EQ(ErrorNumberOf([&] { Format(1.0, mask); }), err::kInvalidCall) << mask;
  }
}

TEST(Format, WritesNonFiniteValuesReadably) {
  // Non-finite values ignore the mask and come out as words.
  EXPECT_EQ(Format(std::numeric_limits<double>::quiet_NaN(), "0.00"), "NaN");
  EXPECT_EQ(Format(-std::numeric_limits<double>::infinity(), "0.00"), "-Infinity");
  EXPECT_EQ(GeneralNumber(std::numeric_limits<double>::infinity()), "Infinity");
}

TEST_P(UnderSeparator, GeneralNumberSwitchesToExponentFormAtThePlatformsBounds) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {-0.00001, "-1E-05"},
      {1.23456789012345e-7, "1.23456789012345E-07"},
      {1000000, "1000000"},
      {123456789012345, "123456789012345"},
      {999999999999999.9, "1E+15"},
      {1e15, "1E+15"},
      {1.5e16, "1.5E+16"},
      {1e300, "1E+300"},
      {0, "0"},
      {-0.0, "0"},
      {100, "100"},
      {-2.5, "-2.5"},
      {2.675, "2.675"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {1234.5678, "1234.5678"},
  };
  // GeneralNumber keeps at most 15 significant digits and switches to exponent form below 0.0001
  // and from 1E+15 up. 999999999999999.9 rounds at 15 digits to 1E+15, 0.1 + 0.2 rounds to 0.3,
  // and 1/3 to fifteen 3s. -0.0 shows as "0".
  for (const auto& c : cases) {
    EXPECT_EQ(GeneralNumber(c.value), Local(c.expected)) << c.value;
  }
}

TEST_P(UnderSeparator, ParsesWholeTextInTheUsersNotation) {
  const struct {
    const char* text;
    std::optional<double> expected;
  } cases[] = {
      {"12.5", 12.5},       {"  12.5  ", 12.5}, {"\t-3\t", -3.0},  {"+5", 5.0},
      {"-.5", -0.5},        {"5.", 5.0},        {"1E3", 1000.0},   {"1e-3", 0.001},
      {"2.5E+02", 250.0},   {"0", 0.0},         {"1e-400", 0.0},   {"", std::nullopt},
      {"   ", std::nullopt}, {"abc", std::nullopt}, {"1.2.3", std::nullopt},
      {".", std::nullopt},  {"-", std::nullopt}, {"1e", std::nullopt}, {"E5", std::nullopt},
      {"1 2", std::nullopt}, {"12abc", std::nullopt}, {"1e400", std::nullopt},
      {"0x10", std::nullopt}, {"1,000.5", std::nullopt},
  };
  // ParseNumber must use the whole text apart from surrounding spaces and tabs, and IsNumeric must
  // agree with it on every case. An underflow such as 1e-400 reads as 0, while an overflow such as
  // 1e400 is not a number.
  for (const auto& c : cases) {
    const std::string text = Local(c.text);
    // The case table uses ',' only as a grouping mark, which is never accepted.
    if (GetParam() == ',' && std::string(c.text).find(',') != std::string::npos) continue;
    EXPECT_EQ(ParseNumber(text), c.expected) << '"' << text << '"';
    EXPECT_EQ(IsNumeric(text), c.expected.has_value()) << '"' << text << '"';
  }
}

TEST_P(UnderSeparator, TheOtherSeparatorIsNotANumber) {
  // Reading "1.5" as 15 under a comma locale would silently scale a user's value.
  const std::string foreign = GetParam() == '.' ? "1,5" : "1.5";
  // The foreign separator ends the number: ParseNumber rejects the text, and LeadingNumber stops
  // before the separator and reads 1.
  EXPECT_FALSE(ParseNumber(foreign).has_value());
  EXPECT_EQ(LeadingNumber(foreign), 1.0);
}

TEST_P(UnderSeparator, LeadingNumberTakesTheLongestNumericStart) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"12.5abc", 12.5}, {"  -3.5E2x", -350.0}, {"1e", 1.0},  {"1e+x", 1.0}, {".5.", 0.5},
      {"1.2.3", 1.2},    {"301.98 amu", 301.98}, {"abc", 0.0}, {"", 0.0},     {"-", 0.0},
      {"x12", 0.0},
  };
  // LeadingNumber reads the longest prefix that forms a number. A trailing "e" or "e+" with no
  // digits is dropped, so "1e" and "1e+x" give 1, and text with no numeric start gives 0. Unlike
  // ParseNumber, an overflowing prefix raises kOverflow.
  for (const auto& c : cases) {
    EXPECT_EQ(LeadingNumber(Local(c.text)), c.expected) << c.text;
  }
  EXPECT_EQ(ErrorNumberOf([] { LeadingNumber("1e999"); }), err::kOverflow);
}

TEST(Conversions, RoundHalvesToEvenAndRaiseOverflowOutsideTheType) {
  const struct {
    double value;
    int32_t expected16;  // 0 with overflow16 set means error 6
    bool overflow16;
  } cases[] = {
      {2.5, 2, false},        {3.5, 4, false},        {-2.5, -2, false},     {-3.5, -4, false},
      {2.4999, 2, false},     {2.5001, 3, false},     {0.5, 0, false},       {-0.5, 0, false},
      {32767.4, 32767, false}, {32767.5, 0, true},    {-32768.5, -32768, false},
      {-32768.6, 0, true},    {40000, 0, true},
      {std::numeric_limits<double>::quiet_NaN(), 0, true},
  };
  // Halves round to the even integer, so 2.5 gives 2 and 3.5 gives 4. The range check comes after
  // rounding: 32767.5 becomes 32768 and overflows, -32768.5 becomes -32768 and fits, and NaN
  // overflows.
  for (const auto& c : cases) {
    if (c.overflow16) {
      EXPECT_EQ(ErrorNumberOf([&] { ToInt16(c.value); }), err::kOverflow) << c.value;
    } else {
      EXPECT_EQ(ToInt16(c.value), c.expected16) << c.value;
    }
  }
  // ToInt32 follows the same rule: 2147483647.5 rounds to the even 2147483648 and overflows, while
  // -2147483648.5 rounds to -2147483648. That limit is written as -2147483647 - 1 because
  // 2147483648 does not fit in int as a literal.
  EXPECT_EQ(ToInt32(2147483647.4), 2147483647);
  EXPECT_EQ(ToInt32(-2147483648.5), -2147483647 - 1);
  EXPECT_EQ(ErrorNumberOf([] { ToInt32(2147483647.5); }), err::kOverflow);
  EXPECT_EQ(ToInt32(40000.5), 40000);
}

TEST_P(UnderSeparator, TextConversionsRaiseTypeMismatchForNonNumbers) {
  EXPECT_EQ(ToInt16(Local(" 2.5 ")), 2);
  EXPECT_EQ(ToInt32(Local("1E5")), 100000);
  EXPECT_EQ(ToDouble(Local("0.125")), 0.125);
  EXPECT_EQ(ErrorNumberOf([] { ToInt16("abc"); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([] { ToInt32(""); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([] { ToDouble("1x"); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([] { ToInt16("40000"); }), err::kOverflow);
  EXPECT_EQ(ErrorNumberOf([] { ToDouble("1e400"); }), err::kOverflow);
}

TEST_P(UnderSeparator, FormattedValuesReadBackExactlyAsTheScriptsDo) {
  // Noise and ratio values are formatted and read back; the round trip must hold.
  for (const double value : {0.0, 1.25, -17.5, 1234.5678, 0.001}) {
    // Formatting with "#0.00" and parsing the result gives the value rounded to hundredths.
    // GeneralNumber's text parses back to the exact double for each of these short values.
    EXPECT_EQ(ParseNumber(Format(value, "#0.00")), std::round(value * 100) / 100) << value;
    EXPECT_EQ(ParseNumber(GeneralNumber(value)), value) << value;
  }
}

TEST(DecimalSeparator, ScopeRestoresThePreviousSeparatorAndRefusesOthers) {
  // Nested scopes restore in reverse order, and the outer one brings back the separator that was
  // in force before it. SetDecimalSeparator accepts '.' and ',' and refuses ';'.
  const char before = DecimalSeparator();
  {
    ScopedDecimalSeparator comma(',');
    EXPECT_EQ(DecimalSeparator(), ',');
    {
      ScopedDecimalSeparator dot('.');
      EXPECT_EQ(DecimalSeparator(), '.');
    }
    EXPECT_EQ(DecimalSeparator(), ',');
  }
  EXPECT_EQ(DecimalSeparator(), before);
  EXPECT_EQ(ErrorNumberOf([] { SetDecimalSeparator(';'); }), err::kInvalidCall);
}

// Sets LC_ALL for one test and puts the previous value back.
class ScopedLcAll {
 public:
  explicit ScopedLcAll(const char* value) {
    // The previous value is copied into a string at once, because the pointer getenv returns may
    // not survive the setenv that follows.
    if (const char* previous = std::getenv("LC_ALL")) previous_ = previous;
    ::setenv("LC_ALL", value, 1);
  }
  ~ScopedLcAll() {
    // With no previous value the variable is removed rather than set to empty.
    if (previous_) {
      ::setenv("LC_ALL", previous_->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
  }

 private:
  std::optional<std::string> previous_;
};

TEST(DecimalSeparator, ComesFromTheEnvironmentsLocaleWithoutChangingTheGlobalOne) {
  // The global LC_NUMERIC is captured first and compared at the end, showing that the environment
  // is read without changing it. "C" and a locale that is not installed both give '.'.
  const std::string global_before = std::setlocale(LC_NUMERIC, nullptr);
  {
    ScopedLcAll c_locale("C");
    EXPECT_EQ(EnvironmentDecimalSeparator(), '.');
  }
  {
    ScopedLcAll missing("xx_NOWHERE.UTF-8");
    EXPECT_EQ(EnvironmentDecimalSeparator(), '.');
  }
  // The suite's comma-locale run names the locale it runs in: there a missing locale
  // is a broken set-up that must fail, not a reason to skip.
  const char* required = std::getenv("VELMORA_TEST_COMMA_LOCALE");
  std::vector<std::string> names = {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE"};
  // Candidate comma locales are tried until one exists. When VELMORA_TEST_COMMA_LOCALE names a
  // locale, only that one is tried.
  if (required != nullptr && *required != '\0') names = {required};
  bool found_comma_locale = false;
  for (const std::string& name : names) {
    ScopedLcAll comma_locale(name.c_str());
    // newlocale with an empty name builds the locale from the LC_ALL just set and returns null
    // when that locale is not installed. The probe is freed at once, since it only tests
    // availability.
    locale_t probe = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (probe == static_cast<locale_t>(nullptr)) continue;
    freelocale(probe);
    found_comma_locale = true;
    EXPECT_EQ(EnvironmentDecimalSeparator(), ',') << name;
    break;
  }
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), global_before);
  // A named locale that is missing fails the test; when no locale is named, the test is skipped
  // instead.
  if (!found_comma_locale && required != nullptr && *required != '\0') {
    FAIL() << "the locale " << required << " is not installed (tools/install-deps generates it)";
  }
  if (!found_comma_locale) GTEST_SKIP() << "no comma-decimal locale installed on this machine";
}

// The process starts with the separator of the locale it was started in; the suite
// runs once in the machine's locale and once in a comma locale, so both starts are
// checked. (Tests that need one separator set it for their own scope.)
TEST(DecimalSeparator, StartsFromTheLocaleTheProcessRunsIn) {
  EXPECT_EQ(DecimalSeparator(), EnvironmentDecimalSeparator());
  if (const char* required = std::getenv("VELMORA_TEST_COMMA_LOCALE"); required != nullptr && *required != '\0') {
    EXPECT_EQ(DecimalSeparator(), ',') << "the comma-locale run must read numbers with a comma";
  }
}

}  // namespace
}  // namespace velmora
