// Where pictures put text: tabbed text panes as tables, titles shortened to their
// width, labels that never cover one another.

#include "velmora/host/render/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmora::host {
namespace {

// The 0-based column where the k-th field (from 0) of a laid-out line starts,
// found by the field's text.
std::size_t ColumnOf(const std::string& line, const std::string& field) { return line.find(field); }

struct TabCase {
  const char* name;
  std::vector<std::string> lines;
  std::set<int32_t> stops;
  std::vector<std::string> expected;
};

class TabbedText : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabbedText, LaysOutColumns) {
  const TabCase& c = GetParam();
  EXPECT_EQ(LayOutTabbedLines(c.lines, c.stops), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabbedText,
    ::testing::Values(
        TabCase{"FieldsStartAtTheirStops", {"1\t2.5\tx"}, {3, 9}, {"1 2.5   x"}},
        TabCase{"PastTheLastStopEvery8", {"a\tb\tc\td"}, {3}, {"a b     c       d"}},
        TabCase{"NoStopsEvery8", {"a\tb"}, {}, {"a       b"}},
        // A column too narrow for its widest field moves right for every line.
        TabCase{"WideFieldWidensItsColumn", {"1\tlonger text\tz", "2\tab\ty"}, {3, 9}, {"1 longer text  z", "2 ab           y"}},
        // Blanks before a tab take no room: they are what the tab absorbs.
        TabCase{"LeadingBlanksOfAHeading", {"      \tTime\tArea", "1\t12.34\t5"}, {3, 9}, {"  Time  Area", "1 12.34 5"}},
        TabCase{"LinesWithoutTabsStayAsTheyAre", {"   title", "", "a\tb"}, {3}, {"   title", "", "a b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// AreaTabulator's table as it writes it: five blanks, then its heading, an empty line
// and one row per peak. Every heading starts in the column of its values.
TEST(TabbedTextTable, AreaTabulatorHeadingsStandOverTheirValues) {
  const std::vector<std::string> lines = {
      "      \tTime(min)\tArea (counts)\t% Area\tHeight (cps)\t% Height\tWidth (min)\tBaseline Type",
      "",
      "1\t4.17\t3.37E+07\t72.15\t2.95E+06\t64.38\t0.16\tBase to Base",
      "2\t4.60\t1.30E+07\t27.85\t1.63E+06\t35.62\t0.13\tValley"};
  const auto laid = LayOutTabbedLines(lines, {3, 9, 16, 21, 28, 35, 42, 51});
  ASSERT_EQ(laid.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> columns = {
      {"Time(min)", "4.17"}, {"Area (counts)", "3.37E+07"}, {"% Area", "72.15"}, {"Height (cps)", "2.95E+06"},
      {"% Height", "64.38"}, {"Width (min)", "0.16"},       {"Baseline Type", "Base to Base"}};
  for (const auto& [heading, value] : columns) {
    EXPECT_EQ(ColumnOf(laid[0], heading), ColumnOf(laid[2], value)) << heading << "\n" << laid[0] << "\n" << laid[2];
  }
  EXPECT_EQ(ColumnOf(laid[2], "4.17"), 2u) << "the first values start at the first stop";
  EXPECT_EQ(ColumnOf(laid[3], "Valley"), ColumnOf(laid[2], "Base to Base"));
}

bool Overlap(const LabelBox& a, const LabelBox& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

LabelBox Moved(LabelBox box, const LabelOffset& offset) {
  box.left += offset.right;
  box.right += offset.right;
  box.top -= offset.up;
  box.bottom -= offset.up;
  return box;
}

const LabelBox kArea{0, 0, 1000, 300};

// NoiseGauge's three labels of a small peak: anchored 10 % of the peak's height
// apart, which on a tall axis is two pixels.
TEST(LabelPlacement, StackedLabelsAreSeparatedKeepingTheirOrder) {
  const std::vector<LabelBox> boxes = {
      {100, 188, 160, 200},  // S/N, highest anchor
      {90, 190, 170, 202},   // peak intensity
      {80, 192, 180, 204},   // noise
      {400, 190, 440, 202},  // another peak's label, clear of these
  };
  const auto offsets = PlaceLabels(boxes, kArea);
  ASSERT_EQ(offsets.size(), boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(offsets[i].right, 0.0) << "room above: moved straight up";
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      EXPECT_FALSE(Overlap(Moved(boxes[i], offsets[i]), Moved(boxes[j], offsets[j]))) << i << " and " << j;
    }
  }
  EXPECT_EQ(offsets[2].up, 0.0) << "the lowest stays at its anchor";
  EXPECT_EQ(offsets[3].up, 0.0) << "a label in the clear is not moved";
  EXPECT_LT(Moved(boxes[0], offsets[0]).bottom, Moved(boxes[1], offsets[1]).top) << "the order is kept";
  EXPECT_LT(Moved(boxes[1], offsets[1]).bottom, Moved(boxes[2], offsets[2]).top);
}

// Two upright labels of neighbouring peaks near the top of a pane: no room above, so
// one steps aside; with no room anywhere, it stays.
TEST(LabelPlacement, WithNoRoomAboveALabelStepsAside) {
  const std::vector<LabelBox> boxes = {{100, 10, 111, 50}, {104, 12, 115, 52}};
  const auto offsets = PlaceLabels(boxes, kArea);
  EXPECT_EQ(offsets[1].up, 0.0);
  EXPECT_EQ(offsets[1].right, 0.0);
  EXPECT_EQ(offsets[0].up, 0.0);
  EXPECT_GT(offsets[0].right, 0.0);
  EXPECT_FALSE(Overlap(Moved(boxes[0], offsets[0]), boxes[1]));

  const auto cramped = PlaceLabels(boxes, LabelBox{100, 5, 115, 300});
  EXPECT_EQ(cramped[0].up, 0.0) << "no room anywhere: it stays where it was put";
  EXPECT_EQ(cramped[0].right, 0.0);
}

// Titles cut to a width of a font whose every character is 6 wide ("é" too), and
// whose "..." is 9 wide.
TEST(FitWithEllipsis, KeepsWholeCharactersThatFitWithTheEllipsis) {
  const struct {
    const char* line;
    double width;
    const char* drawn;
  } cases[] = {
      {"TIC of run", 60, "TIC of run"},             // fits exactly
      {"TIC of run1", 60, "TIC of r..."},           // 8 characters and the ellipsis: 57
      {"TIC of run1", 50, "TIC of..."},
      {"TIC of run1", 44, "TIC o..."},
      {"\xC3\xA9t\xC3\xA9 et \xC3\xA9t\xC3\xA9", 35, "\xC3\xA9t\xC3\xA9 ..."},  // never half a character
      {"abc", 5, "..."},                              // not even one character with it
      {"", 0, ""},
  };
  const auto advance = [](std::string_view piece) { return piece == "..." ? 9.0 : 6.0; };
  for (const auto& c : cases) {
    EXPECT_EQ(FitWithEllipsis(c.line, c.width, advance), c.drawn) << c.line << " in " << c.width;
  }
}

// A sample name of 50,000 characters costs what the width holds: the characters are
// measured one at a time, and none past the width.
TEST(FitWithEllipsis, MeasuresNoFurtherThanTheWidthHolds) {
  const std::string title = "TIC from Sample 1 (" + std::string(50000, 'n') + ") of run.mzML";
  size_t measured = 0;
  const auto advance = [&](std::string_view piece) {
    measured += piece.size();
    return piece == "..." ? 9.0 : 6.0;
  };
  const std::string drawn = FitWithEllipsis(title, 900.0, advance);
  EXPECT_EQ(drawn, title.substr(0, 148) + "...");  // 148 * 6 + 9 = 897
  EXPECT_LE(measured, 3 + 151u);
}

}  // namespace
}  // namespace velmora::host
