#include <gtest/gtest.h>

#include <vector>

#include "found_mz.h"

namespace velmora::losshunter {
namespace {

struct Added {
  double mass;
  bool positive;
};

// Each case adds precursors in order and lists the entries the list must then hold.
struct AddCase {
  const char* name;
  std::vector<Added> added;
  std::vector<Added> expected;
};

TEST(FoundMZ, KeepsOnePrecursorPerPolarityWithinHalfADalton) {
  const AddCase cases[] = {
      {"closer than 0.5, same polarity: one precursor", {{300.0, true}, {300.2, true}}, {{300.0, true}}},
      {"below it counts too", {{300.0, true}, {299.6, true}}, {{300.0, true}}},
      {"other polarity: a second precursor", {{300.0, true}, {300.2, false}}, {{300.0, true}, {300.2, false}}},
      {"exactly 0.5 apart is not less than 0.5", {{300.0, true}, {300.5, true}}, {{300.0, true}, {300.5, true}}},
      // The first entry found decides; later hits never move it.
      {"matches against each kept entry, not the last hit",
       {{300.0, true}, {300.4, true}, {300.8, true}},
       {{300.0, true}, {300.8, true}}},
      {"the same negative precursor twice", {{250.1, false}, {250.1, false}}, {{250.1, false}}},
  };
  for (const auto& c : cases) {
    FoundMZ found;
    for (const auto& a : c.added) found.AddFoundMZ(a.mass, a.positive);
    ASSERT_EQ(found.NumEntries(), static_cast<int32_t>(c.expected.size())) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const int32_t index = static_cast<int32_t>(i) + 1;
      EXPECT_DOUBLE_EQ(found.GetMZForPolarity(index, c.expected[i].positive), c.expected[i].mass) << c.name;
    }
  }
}

TEST(FoundMZ, ShiftsByTwoProtonsForTheOtherPolarity) {
  FoundMZ found;
  found.AddFoundMZ(400.0, false);
  found.AddFoundMZ(181.07, true);
  struct {
    int32_t index;
    bool positive;
    double expected;
  } cases[] = {
      {1, false, 400.0},     // asked in its own polarity: unchanged
      {1, true, 402.016},    // [M-H]- asked as [M+H]+
      {2, true, 181.07},
      {2, false, 179.054},   // [M+H]+ asked as [M-H]-
      {3, true, 0.0},        // one past the end
      {3, false, 0.0},
      {100, true, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(found.GetMZForPolarity(c.index, c.positive), c.expected, 1e-9)
        << "entry " << c.index << (c.positive ? " +" : " -");
  }
  try {
    found.GetMZForPolarity(0, true);
    FAIL() << "entry 0 does not exist";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kSubscriptOutOfRange);
  }
}

TEST(FoundMZ, SortOrdersByMassAndEachEntryKeepsItsPolarity) {
  FoundMZ found;
  found.AddFoundMZ(500.0, false);
  found.AddFoundMZ(200.0, true);
  found.AddFoundMZ(350.0, false);
  found.Sort();
  ASSERT_EQ(found.NumEntries(), 3);
  // Asked in positive mode, the negative entries come back shifted: the polarity
  // travelled with its mass.
  EXPECT_DOUBLE_EQ(found.GetMZForPolarity(1, true), 200.0);
  EXPECT_DOUBLE_EQ(found.GetMZForPolarity(2, false), 350.0);
  EXPECT_DOUBLE_EQ(found.GetMZForPolarity(3, false), 500.0);
  EXPECT_NEAR(found.GetMZForPolarity(3, true), 502.016, 1e-9);

  // After sorting, the 0.5 rule still holds against every entry.
  found.AddFoundMZ(350.3, false);
  found.AddFoundMZ(350.3, true);
  EXPECT_EQ(found.NumEntries(), 4);
}

}  // namespace
}  // namespace velmora::losshunter
