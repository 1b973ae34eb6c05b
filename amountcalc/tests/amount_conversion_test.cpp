// The calculator's rules, checked on the worked examples a user would try: each row
// goes through the same steps as the Convert button (field checks, conversion,
// result text), minus the window.
#include "amount_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/testing/locale_text.h"

namespace velmora::amountcalc {
namespace {

using velmora::testing::InUserLocale;

// An edit box that remembers what a failed check did to it.
class FakeEdit : public EditBox {
 public:
  // Returns its fixed text and only records focus and selection calls, so a test can tell which
  // field a failed check selected.
  explicit FakeEdit(std::string text) : text_(std::move(text)) {}
  std::string GetText() const override { return text_; }
  void SetFocus() override { focused = true; }
  void SetSelStart(int start) override { sel_start = start; }
  void SetSelLength(int length) override { sel_length = length; }

  bool focused = false;
  // -1 means no check set the selection on this field.
  int sel_start = -1;
  int sel_length = -1;

 private:
  std::string text_;
};

// Every text is written with '.' as the separator, the way a user would type it. expected is
// either the result text or the message a failure shows.
struct Case {
  const char* name;
  const char* value;
  const char* from_unit;
  const char* from_volume;
  const char* from_volume_unit;
  const char* to_unit;
  const char* to_volume;
  const char* to_volume_unit;
  const char* mw;
  const char* expected;  // the result text, or the message box text of the failure
};

// One row per worked example; failures expect the message the window shows.
const Case kCases[] = {
    {"mass per volume, one side only", "1", "mg", "1.0", "mL", "ug", "1.0", " ", "",
     "You must specify both volume units (or neither)."},
    {"mg/mL to ug/uL", "1", "mg", "1.0", "mL", "ug", "1.0", "uL", "", "1.000"},
    {"exactly 1000 stays decimal", "2", "nmol", "1.0", " ", "ng", "1.0", " ", "500", "1000.000"},
    {"above 1000 goes exponential", "2.5", "nmol", "1.0", " ", "ng", "1.0", " ", "500", "1.250e+3"},
    {"below 0.01 goes exponential", "5", "umol", "1.0", " ", "mmol", "1.0", " ", "", "5.000e-3"},
    {"zero is written exponentially", "0", "g", "1.0", " ", "g", "1.0", " ", "", "0.000e+0"},
    {"unit letters are case-sensitive", "1", "Mg", "1.0", " ", "g", "1.0", " ", "", "Assertion failure: illegal unit."},
    {"volume unit typed wrongly", "1", "g", "1.0", "cL", "g", "1.0", "L", "", "Assertion failure: illegal unit."},
    {"a typed volume unit goes by its first letter", "1", "g", "1.0", "ml", "g", "1.0", "L", "", "1000.000"},
    {"typed molar unit", "1", "kmol", "1.0", " ", "mol", "1.0", " ", "", "1000.000"},
    {"molar both sides ignores an empty MW", "3", "mmol", "1.0", " ", "umol", "1.0", " ", "", "3.000e+3"},
    {"mass to molar divides by MW", "10", "mg", "1.0", " ", "umol", "1.0", " ", "200", "50.000"},
    {"volumes scale the concentration", "4", "ng", "2", "uL", "ng", "1", "mL", "", "2.000e+3"},
    {"value checked first", "abc", "mg", "0", "mL", "ug", "1.0", "uL", "",
     "This field must be a number between 0 and 1E+30."},
    {"negative value refused", "-1", "g", "1.0", " ", "g", "1.0", " ", "",
     "This field must be a number between 0 and 1E+30."},
    {"from volume checked before to volume", "1", "g", "0", " ", "g", "x", " ", "",
     "This field must be a number between 1E-16 and 1E+30."},
    {"to volume checked whatever the unit", "1", "g", "1.0", " ", "g", "", " ", "",
     "This field must be a number between 1E-16 and 1E+30."},
    {"MW checked when exactly one side is molar", "1", "nmol", "1.0", " ", "ng", "1.0", " ", "0.5",
     "This field must be a number between 1 and 1E+30."},
    {"MW checked before the volume units", "1", "nmol", "1.0", "mL", "ng", "1.0", " ", "",
     "This field must be a number between 1 and 1E+30."},
};

// Follows the window's Convert steps without the settings store, and returns whatever text the
// user would read: the result or the error message.
std::string RunConversion(const Case& c) {
  // The cases are written with '.'; the user types and reads the locale's separator.
  FakeEdit value(InUserLocale(c.value)), from_volume(InUserLocale(c.from_volume)),
      to_volume(InUserLocale(c.to_volume)), mw(InUserLocale(c.mw));
  try {
    const ConversionRequest request = ValidateConversion(
        {value, from_volume, to_volume, mw, c.from_unit, c.from_volume_unit, c.to_unit, c.to_volume_unit});
    return FormatConvertedAmount(ConvertAmount(request));
  } catch (const Error& error) {
    // Every refusal the window shows is error 1, so a zero divisor (error 11) would fail this row.
    EXPECT_EQ(error.number(), 1) << c.name;
    return error.description();
  }
}

TEST(AmountConversion, WorkedExamples) {
  // The expected text is localised too, so "1.000" is compared as "1,000" under a comma separator.
  for (const Case& c : kCases) EXPECT_EQ(RunConversion(c), InUserLocale(c.expected)) << c.name;
}

TEST(AmountConversion, WorkedExamplesUnderCommaLocale) {
  // Types comma texts directly. 2,5 nmol at MW 500 gives 2.5 * 500 = 1250, which is above 1000 and
  // so written "1,250e+3".
  const ScopedDecimalSeparator comma(',');
  FakeEdit value("2,5"), from_volume("1,0"), to_volume("1,0"), mw("500");
  const ConversionRequest request = ValidateConversion({value, from_volume, to_volume, mw, "nmol", " ", "ng", " "});
  EXPECT_EQ(FormatConvertedAmount(ConvertAmount(request)), "1,250e+3");
  // The plain format follows the separator as well.
  EXPECT_EQ(FormatConvertedAmount(1.0), "1,000");
}

TEST(AmountConversion, FailedCheckSelectsTheFaultyFieldOnly) {
  // The to volume "0" is below 1e-16. The value and from volume are checked earlier and pass, so
  // only the to volume field may be focused.
  FakeEdit value("1"), from_volume(InUserLocale("1.0")), to_volume("0"), mw("");
  EXPECT_THROW(ValidateConversion({value, from_volume, to_volume, mw, "g", " ", "g", " "}), Error);
  EXPECT_FALSE(value.focused);
  EXPECT_FALSE(from_volume.focused);
  EXPECT_TRUE(to_volume.focused);
  EXPECT_EQ(to_volume.sel_start, 0);
  // The selection is given as 0 and 1000 whatever the field's text length.
  EXPECT_EQ(to_volume.sel_length, 1000);
}

TEST(AmountConversion, UnitFactorsAndMolarity) {
  EXPECT_EQ(UnitFactor("mol"), 1.0);
  EXPECT_EQ(UnitFactor(" "), 1.0);
  EXPECT_EQ(UnitFactor("kg"), 1000.0);
  EXPECT_EQ(UnitFactor("mL"), 0.001);
  EXPECT_EQ(UnitFactor("fmol"), 1e-15);
  // Empty text and an uppercase prefix letter have no factor, so ConvertAmount refuses them.
  EXPECT_EQ(UnitFactor(""), std::nullopt);
  EXPECT_EQ(UnitFactor("Mg"), std::nullopt);
  // Every unit the lists offer has a factor, so only typed text can be illegal.
  for (const char* unit : kAmountUnits) EXPECT_TRUE(UnitFactor(unit)) << unit;
  for (const char* unit : kVolumeUnits) EXPECT_TRUE(UnitFactor(unit)) << unit;

  // Molecular weight is needed only when exactly one side is molar: both molar or both mass need
  // none.
  EXPECT_TRUE(NeedsMolecularWeight("nmol", "ng"));
  EXPECT_TRUE(NeedsMolecularWeight("g", "kmol"));
  EXPECT_FALSE(NeedsMolecularWeight("nmol", "mol"));
  EXPECT_FALSE(NeedsMolecularWeight("g", "fg"));
}

}  // namespace
}  // namespace velmora::amountcalc
