/*
 * Tests the numeric field checks under both decimal separators. Every case is written with '.',
 * and Local swaps in the run's separator, while ScopedDecimalSeparator sets that separator for the
 * test's lifetime. IsNumberInRange and IsIntegerInRange are checked on text alone, including what
 * they leave in their out argument. GetValidatedNumber is checked through RecordingEditBox, which
 * returns the text it was built with and logs each focus and selection call, so a test can see
 * what a failed check does to the field.
 */
#include "velmora/framework/number_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"

namespace velmora {
namespace {

// An edit box that records what the check did to it.
class RecordingEditBox : public EditBox {
 public:
  explicit RecordingEditBox(std::string text) : text_(std::move(text)) {}
  std::string GetText() const override { return text_; }
  void SetFocus() override { calls.push_back("focus"); }
  void SetSelStart(int start) override { calls.push_back("start " + std::to_string(start)); }
  void SetSelLength(int length) override { calls.push_back("length " + std::to_string(length)); }

  std::vector<std::string> calls;

 private:
  std::string text_;
};

// Every TEST_P runs once with '.' and once with ','. separator_ is built from the parameter, so
// the process separator matches Local for the whole test.
class NumberUtils : public ::testing::TestWithParam<char> {
 protected:
  std::string Local(std::string text) const {
    for (char& c : text) {
      if (c == '.') c = GetParam();
    }
    return text;
  }
  ScopedDecimalSeparator separator_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Locales, NumberUtils, ::testing::Values('.', ','),
                         [](const auto& info) { return info.param == '.' ? "Dot" : "Comma"; });

TEST_P(NumberUtils, IsNumberInRangeIncludesBothBoundsAndKeepsTheValue) {
  const struct {
    const char* text;
    bool in_range;
    double stored;  // what the out argument holds afterwards (it starts at -99)
  } cases[] = {
      {"1", true, 1.0},        {"100", true, 100.0},   {" 50.5 ", true, 50.5},
      {"1E2", true, 100.0},    {"0.999", false, 0.999}, {"100.001", false, 100.001},
      {"", false, -99.0},      {"abc", false, -99.0},  {"5x", false, -99.0},
  };
  // value starts at -99 so an untouched out argument can be told apart. Unparseable text leaves
  // -99, while a number outside 1 to 100, such as 0.999, is still stored even though the result is
  // false. Both bounds count, and surrounding spaces and exponent form are accepted.
  for (const auto& c : cases) {
    double value = -99.0;
    EXPECT_EQ(IsNumberInRange(Local(c.text), 1.0, 100.0, value), c.in_range) << c.text;
    EXPECT_EQ(value, c.stored) << c.text;
  }
}

TEST_P(NumberUtils, GetValidatedNumberReturnsTheValueAndLeavesTheBoxAlone) {
  RecordingEditBox edit(Local("42.5"));
  // A value in range comes back with no focus and no selection calls made on the box.
  EXPECT_EQ(GetValidatedNumber(edit, 1, 100), 42.5);
  EXPECT_TRUE(edit.calls.empty());
}

TEST_P(NumberUtils, GetValidatedNumberSelectsTheFieldAndRaisesErrorOne) {
  const struct {
    const char* text;
    double minimum;
    double maximum;
    const char* shown_minimum;
    const char* shown_maximum;
  } cases[] = {
      {"abc", 1, 100, "1", "100"},
      {"", 1, 100, "1", "100"},
      {"20", 0.001, 10, "0.001", "10"},
      {"-1", 0, 1000000, "0", "1000000"},
      {"2", 0.5, 1.5, "0.5", "1.5"},
      {"1", 0.00001, 1e-3, "1E-05", "0.001"},
  };
  // The message shows each bound in general number form with the run's separator, so 0.00001
  // appears as "1E-05". After every failure the box gets focus, then selection start 0, then
  // length 1000, in that order, whatever the text's length.
  for (const auto& c : cases) {
    RecordingEditBox edit(Local(c.text));
    try {
      GetValidatedNumber(edit, c.minimum, c.maximum);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), 1);
      EXPECT_EQ(error.description(), "This field must be a number between " +
                                         Local(c.shown_minimum) + " and " +
                                         Local(c.shown_maximum) + ".");
    }
    EXPECT_EQ(edit.calls, (std::vector<std::string>{"focus", "start 0", "length 1000"}));
  }
}

TEST_P(NumberUtils, IsIntegerInRangeWantsAWhole16BitNumberInRange) {
  const struct {
    const char* text;
    int16_t minimum;
    int16_t maximum;
    bool expected;
  } cases[] = {
      {"3", 1, 5, true},        {"3.0", 1, 5, true},      {" 5 ", 1, 5, true},
      {"1", 1, 5, true},        {"0", 1, 5, false},       {"6", 1, 5, false},
      {"2.5", 1, 5, false},     {"3.0001", 1, 5, false},  {"40000", -32768, 32767, false},
      {"-32768", -32768, 32767, true}, {"32767", -32768, 32767, true},
      {"32767.5", -32768, 32767, false}, {"", 1, 5, false}, {"abc", 1, 5, false},
      {"1E1", 1, 10, true},
  };
  // A case passes only for a whole number within the int16_t bounds given. "3.0" and "1E1" count,
  // "3.0001" and "32767.5" do not, and "40000" fails even against the full 16-bit range.
  for (const auto& c : cases) {
    int16_t value = 0;
    EXPECT_EQ(IsIntegerInRange(Local(c.text), c.minimum, c.maximum, value), c.expected) << c.text;
  }
  int16_t value = 0;
  EXPECT_FALSE(IsIntegerInRange(Local("2.5"), 1, 5, value));
  EXPECT_EQ(value, 2);  // the rounded value reaches the caller, halves to even
}

}  // namespace
}  // namespace velmora
