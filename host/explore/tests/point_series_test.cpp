// The point arithmetic every data object shares: index lookups, range extremes,
// matched addition and subtraction, sorting.

#include "velmora/host/explore/point_series.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "velmora/framework/error.h"

namespace velmora::host {
namespace {

const PointSeries kFive({1.0, 2.0, 3.0, 4.0, 5.0}, {10.0, 50.0, 20.0, 50.0, 5.0});

struct XToIndexCase {
  double x;
  int16_t mode;
  int32_t expected;
};

TEST(PointSeriesTest, XToIndexModes) {
  const XToIndexCase cases[] = {
      // mode 0: last point at or below; 0 below the first point
      {0.5, 0, 0}, {1.0, 0, 1}, {2.5, 0, 2}, {3.0, 0, 3}, {5.0, 0, 5}, {9.0, 0, 5},
      // mode 1: nearest; a tie goes to the lower index
      {0.5, 1, 1}, {1.4, 1, 1}, {1.5, 1, 1}, {1.6, 1, 2}, {3.0, 1, 3}, {9.0, 1, 5},
      // mode 2: first point at or above; count + 1 above the last point
      {0.5, 2, 1}, {1.0, 2, 1}, {2.5, 2, 3}, {5.0, 2, 5}, {5.1, 2, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kFive.XToIndex(c.x, c.mode), c.expected) << "x=" << c.x << " mode=" << c.mode;
  }
}

TEST(PointSeriesTest, WindowBetweenTwoPointsIsAnEmptyLoop) {
  // A selection between points 2 and 3 holds none: first (mode 2) > last (mode 0).
  EXPECT_GT(kFive.XToIndex(2.2, 2), kFive.XToIndex(2.8, 0));
  // ... and one beyond the data as well.
  EXPECT_GT(kFive.XToIndex(6.0, 2), kFive.XToIndex(7.0, 0));
}

TEST(PointSeriesTest, XToIndexOnEmptyDataAndBadMode) {
  const PointSeries empty;
  EXPECT_EQ(empty.XToIndex(1.0, 0), 0);
  EXPECT_EQ(empty.XToIndex(1.0, 1), 0);
  EXPECT_EQ(empty.XToIndex(1.0, 2), 1);
  try {
    kFive.XToIndex(1.0, 3);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

struct MinMaxCase {
  double x1;
  double x2;
  int32_t min_index;  // 0: no point in range
  int32_t max_index;
};

TEST(PointSeriesTest, FindMinMaxInRangeBorders) {
  const MinMaxCase cases[] = {
      {1.0, 5.0, 5, 2},   // whole series; the first of two equal maxima wins
      {2.0, 2.0, 2, 2},   // both borders inclusive, one point
      {3.0, 5.0, 5, 4},   // the border point 3 is in, and the maximum 50 at 4
      {5.0, 3.0, 5, 4},   // reversed borders mean the same range
      {2.01, 3.99, 3, 3}, // only point 3
      {1.0, 1.999, 1, 1}, // point 2 just outside
      {5.5, 9.0, 0, 0},   // nothing in range
  };
  for (const auto& c : cases) {
    auto found = kFive.FindMinMaxInRange(c.x1, c.x2);
    if (c.min_index == 0) {
      EXPECT_FALSE(found) << c.x1 << ".." << c.x2;
      continue;
    }
    ASSERT_TRUE(found) << c.x1 << ".." << c.x2;
    EXPECT_EQ(found->min_index, c.min_index) << c.x1 << ".." << c.x2;
    EXPECT_EQ(found->max_index, c.max_index) << c.x1 << ".." << c.x2;
  }
}

struct ArithmeticCase {
  const char* name;
  PointSeries a;
  PointSeries b;
  double tolerance;
  PointSeries sum;
  PointSeries difference;
};

TEST(PointSeriesTest, AddAndSubtractMatchWithinTolerance) {
  const ArithmeticCase cases[] = {
      {"same grid", {{1, 2, 3}, {10, 20, 30}}, {{1, 2, 3}, {1, 2, 3}}, 0.0,
       {{1, 2, 3}, {11, 22, 33}}, {{1, 2, 3}, {9, 18, 27}}},
      {"shift inside tolerance", {{1, 2, 3}, {10, 20, 30}}, {{1.005, 2.01, 3.02}, {1, 2, 3}}, 0.01,
       // 3.02 is 0.02 away: unmatched, so added as its own point and ignored by Subtract
       {{1, 2, 3, 3.02}, {11, 22, 30, 3}}, {{1, 2, 3}, {9, 18, 30}}},
      {"tolerance border is inclusive", {{10}, {5}}, {{10.5}, {2}}, 0.5, {{10}, {7}}, {{10}, {3}}},
      {"unmatched kept on both sides", {{1, 3}, {10, 30}}, {{2}, {4}}, 0.1, {{1, 2, 3}, {10, 4, 30}},
       {{1, 3}, {10, 30}}},
      {"negative differences stay", {{1}, {1}}, {{1}, {5}}, 0.0, {{1}, {6}}, {{1}, {-4}}},
      {"one point of ours is used once", {{1.0}, {10}}, {{0.99, 1.01}, {1, 2}}, 0.02,
       {{1.0, 1.01}, {11, 2}}, {{1.0}, {9}}},
  };
  for (const auto& c : cases) {
    PointSeries sum = c.a;
    sum.Add(c.b, c.tolerance);
    EXPECT_EQ(sum, c.sum) << c.name;
    PointSeries difference = c.a;
    difference.Subtract(c.b, c.tolerance, false);
    EXPECT_EQ(difference, c.difference) << c.name;
  }
}

TEST(PointSeriesTest, SubtractCanClipAtZero) {
  PointSeries a({1, 2}, {1, 10});
  a.Subtract(PointSeries({1, 2}, {5, 5}), 0.0, true);
  EXPECT_EQ(a, PointSeries({1, 2}, {0, 5}));
}

TEST(PointSeriesTest, SortByYIsStable) {
  PointSeries peaks({1, 2, 3, 4}, {5, 9, 5, 7});
  peaks.Sort(0, false);
  EXPECT_EQ(peaks, PointSeries({2, 4, 1, 3}, {9, 7, 5, 5}));
  peaks.Sort(1, true);
  EXPECT_EQ(peaks, PointSeries({1, 2, 3, 4}, {5, 9, 5, 7}));
}

// Chromatograms of one experiment share its time axis, and copies share their x:
// whatever one series does to its x values, the axis and every other series keep
// theirs.
TEST(PointSeriesTest, SharedXValuesNeverChangeUnderTheirOtherHolders) {
  const auto axis = std::make_shared<const std::vector<double>>(std::vector<double>{1.0, 2.0, 3.0});
  const std::vector<double> before = *axis;
  const PointSeries first(axis, {5.0, 6.0, 7.0});
  const struct {
    const char* name;
    std::function<void(PointSeries&)> change;
    std::vector<double> x;
  } cases[] = {
      {"append", [](PointSeries& p) { p.Append(4.0, 8.0); }, {1.0, 2.0, 3.0, 4.0}},
      {"sort by y, descending", [](PointSeries& p) { p.Sort(0, false); }, {3.0, 2.0, 1.0}},
      {"add with new x", [](PointSeries& p) { p.Add(PointSeries({2.5}, {1.0}), 0.1); }, {1.0, 2.0, 2.5, 3.0}},
      {"clear, then append", [](PointSeries& p) { p.Clear(); p.Append(9.0, 1.0); }, {9.0}},
  };
  for (const auto& test : cases) {
    // On the axis, on a copy of a series on it, on a copy of a series with x of its own.
    for (int from : {0, 1, 2}) {
      PointSeries changed = from == 0 ? PointSeries(axis, {5.0, 6.0, 7.0})
                            : from == 1 ? first
                                        : PointSeries(before, {5.0, 6.0, 7.0});
      PointSeries other = changed;
      test.change(changed);
      EXPECT_EQ(changed.xs(), test.x) << test.name;
      EXPECT_EQ(*axis, before) << test.name;
      EXPECT_EQ(first, PointSeries(before, {5.0, 6.0, 7.0})) << test.name;
      EXPECT_EQ(other, PointSeries(before, {5.0, 6.0, 7.0})) << test.name << " from " << from;
      // A series that owns its x alone changes it in place, and stays itself.
      changed.Append(100.0, 1.0);
      EXPECT_EQ(changed.xs().back(), 100.0) << test.name;
    }
  }
  // Equal points are equal series, shared or not.
  EXPECT_EQ(PointSeries(axis, {5.0, 6.0, 7.0}), PointSeries(before, {5.0, 6.0, 7.0}));
  EXPECT_NE(PointSeries(axis, {5.0, 6.0, 7.0}), PointSeries(axis, {5.0, 6.0, 7.5}));
  EXPECT_THROW(PointSeries(axis, {1.0}), Error);
}

TEST(PointSeriesTest, IndicesOutOfRangeRaise9) {
  PointSeries p({1}, {2});
  for (int32_t index : {0, 2, -1}) {
    try {
      p.Y(index);
      FAIL() << index;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 9);
    }
  }
}

}  // namespace
}  // namespace velmora::host
