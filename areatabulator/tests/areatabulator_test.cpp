// AreaTabulator as a user meets it: a chromatogram with selected regions, the script
// run from the Script menu, the table read from the new text pane.
#include <gtest/gtest.h>


#include <cmath>
#include <sstream>

#include "velmora/framework/components.h"
#include "velmora/framework/host/processing.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

using velmora::testing::InUserLocale;

// The script writes five spaces, puts the caret back at 1,1 and appends the header with its own
// leading space, so the pane starts with six spaces before the first tab.
const std::string kHeader =
    "      \tTime(min)\tArea (counts)\t% Area\tHeight (cps)\t% Height\tWidth (min)\tBaseline Type\r\n\r\n";

// Splits the text after the header into rows of tab-separated fields; callers assert the header
// prefix first, since the cut is made by length alone.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text.substr(kHeader.size()));
  std::string line;
  while (std::getline(in, line)) {
    // The script ends each line with \r\n, so getline leaves a \r behind.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Drops the blank line after the header, so row i of the result is table row i+1.
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::istringstream fs(line);
    std::string field;
    while (std::getline(fs, field, '\t')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

class AreaTabulatorTest : public ::testing::Test {
 public:  // the failure table's cases prepare the fixture from outside
  // Gaussian peaks (apex minutes, height, sigma minutes) on a flat baseline with a
  // small deterministic ripple, sampled every 0.01 min from 0 to 10 min.
  void ShowPeaks(const std::vector<std::array<double, 3>>& peaks) {
    // 1001 points, from t = 0.00 to 10.00 min; the ripple depends only on i, so every run sees the
    // same data.
    auto data = New<PaneData>();
    for (int i = 0; i <= 1000; ++i) {
      const double t = i * 0.01;
      double y = 1000.0 + 20.0 * std::sin(i * 1.7);
      for (const auto& [apex, height, sigma] : peaks) y += height * std::exp(-0.5 * std::pow((t - apex) / sigma, 2));
      data->AddPoint(t, y);
    }
    // The script requires "min" in the X-axis title, and the spectrum case below replaces this
    // title to fail that check.
    data->XAxisTitle("Time, min");
    host_->workspace().NewDocument("synthetic");
    Ref<Object> window;
    host_->workspace().ActiveDocumentInfo()->ShowDataInWindow(data, 0, window);
    graph_ = As<GraphWindow>(window);
  }

  // After a run the script's new text pane is the active control, so this reads the table it
  // wrote.
  std::string TextPaneText() {
    auto pane = As<TextPane>(host_->workspace().ActiveControl());
    return pane->Text();
  }

  // A fresh host (and $VELMORA_HOME) for the next case of a table.
  void Restart() {
    // The graph reference is dropped before the host it came from is destroyed.
    graph_.Reset();
    host_.reset();
    host_ = std::make_unique<ScriptTestHost>();
  }

  std::unique_ptr<ScriptTestHost> host_ = std::make_unique<ScriptTestHost>();
  Ref<GraphWindow> graph_;
};

TEST_F(AreaTabulatorTest, TabulatesThePeaksInsideTheSelectionsOnRealData) {
  host_->Open("qexactive_dda_metabolomics.mzML");
  graph_ = host_->ActiveGraph();
  auto data = graph_->SeriesColl()->Item(1)->DataObject();
  // XValue is 1-based, so the selection spans the first to the last point and keeps every found
  // peak.
  graph_->Selections()->AddSelection(data->XValue(1), data->XValue(data->PointCount()));
  host_->Run("AreaTabulator");
  ASSERT_TRUE(MessageBoxes(host_->ui()).empty()) << MessageBoxes(host_->ui())[0].text;

  const std::string text = TextPaneText();
  ASSERT_EQ(text.substr(0, kHeader.size()), kHeader);
  const auto rows = Rows(text);
  ASSERT_FALSE(rows.empty());
  double area_share = 0;
  double height_share = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 8u);
    EXPECT_EQ(rows[i][0], std::to_string(i + 1));
    EXPECT_NE(rows[i][2].find("E+"), std::string::npos) << rows[i][2];
    area_share += ToDouble(rows[i][3]);
    height_share += ToDouble(rows[i][5]);
    EXPECT_TRUE(rows[i][7] == "Base to Base" || rows[i][7] == "Valley" || rows[i][7] == " ") << rows[i][7];
  }
  // Each share is rounded to two decimals, up to 0.005 off per row, so the sum may miss 100 by up
  // to that much per row.
  EXPECT_NEAR(area_share, 100.0, 0.01 * rows.size());
  EXPECT_NEAR(height_share, 100.0, 0.01 * rows.size());
  // The script switches on the peak display of the first trace.
  EXPECT_TRUE(graph_->SeriesColl()->Item(1)->PeakDisplay());
}

TEST_F(AreaTabulatorTest, SharesReferToTheListedPeaksOnly) {
  ShowPeaks({{2.0, 50000, 0.05}, {5.0, 150000, 0.05}, {8.0, 100000, 0.05}});
  // Two overlapping regions around the first two peaks; the third is outside.
  graph_->Selections()->AddSelection(1.5, 5.5);
  // The peak at 5 min lies in both regions yet is listed once, and the peak at 8 min lies in
  // neither, so two rows remain.
  graph_->Selections()->AddSelection(4.5, 6.0);
  host_->Run("AreaTabulator");
  ASSERT_TRUE(MessageBoxes(host_->ui()).empty()) << MessageBoxes(host_->ui())[0].text;
  const auto rows = Rows(TextPaneText());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], InUserLocale("2.00"));
  EXPECT_EQ(rows[1][1], InUserLocale("5.00"));
  // Equal widths: area and height shares follow the heights, 1 : 3.
  EXPECT_EQ(rows[0][5], InUserLocale("25.00"));
  EXPECT_EQ(rows[1][5], InUserLocale("75.00"));
  // The tolerance of 0.011 covers two rounded shares.
  EXPECT_NEAR(ToDouble(rows[0][3]) + ToDouble(rows[1][3]), 100.0, 0.011);
  EXPECT_EQ(rows[0][7], "Base to Base");
}

TEST_F(AreaTabulatorTest, ApexOnARegionBorderIsListed) {
  ShowPeaks({{2.0, 50000, 0.05}, {5.0, 150000, 0.05}});
  // Where the host's peak finder puts the first apex, asked the way the script asks.
  auto data = graph_->SeriesColl()->Item(1)->DataObject();
  // The same parameters and call order as the script, so the apex found here is the exact value
  // the script compares against the region borders.
  auto parameters = New<PeakParameters>();
  auto defaults = New<ThresholdDefaults>();
  double threshold1 = parameters->Threshold1(true);
  double threshold2 = parameters->Threshold2(true);
  if (parameters->UseEstimatedThresholds()) defaults->EstimateThresholds(data, threshold1, threshold2);
  auto peaks = defaults->FindPeaks(data, parameters->Setting0(true), threshold1, threshold2, parameters->Setting1(),
                                   parameters->Setting2(), parameters->Setting3(), parameters->Setting4(),
                                   parameters->Setting5(), 0.0, 1.0);
  ASSERT_TRUE(peaks);
  const double apex = peaks->GetPeakTime(1, -1);
  // 0.02 min is two sampling steps of the synthetic data.
  ASSERT_NEAR(apex, 2.0, 0.02);

  // First a region that ends exactly on the apex, then one that starts there. Both borders are
  // inclusive, and the 5-min peak lies outside both regions, so one row holds 100 %.
  for (auto [from, to] : {std::pair{0.5, apex}, std::pair{apex, 3.0}}) {
    // Each case needs a fresh host so the earlier run's text pane and selection do not carry over.
    Restart();
    ShowPeaks({{2.0, 50000, 0.05}, {5.0, 150000, 0.05}});
    graph_->Selections()->AddSelection(from, to);
    host_->Run("AreaTabulator");
    ASSERT_TRUE(MessageBoxes(host_->ui()).empty()) << MessageBoxes(host_->ui())[0].text;
    const auto rows = Rows(TextPaneText());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], InUserLocale("100.00"));
  }
}

TEST_F(AreaTabulatorTest, FailuresAreReportedInTheirOwnWords) {
  const struct {
    const char* name;
    std::function<void(AreaTabulatorTest&)> prepare;
    std::string text;
    std::string title;
    bool header_written;
  } cases[] = {
      {"no selection",
       [](AreaTabulatorTest& t) { t.ShowPeaks({{5.0, 150000, 0.05}}); },
       "Please make at least one selection in the chromatogram and start the script again.",
       "AreaTabulator Error", false},
      {"peaks only outside the selections",
       [](AreaTabulatorTest& t) {
         t.ShowPeaks({{5.0, 150000, 0.05}});
         // The peak is found but lies outside 8–9 min, so both totals stay zero. The header is
         // already written when the division error is raised, which leaves one new pane that holds
         // only the header.
         t.graph_->Selections()->AddSelection(8.0, 9.0);
       },
       "Division by zero", "AreaTabulator Error", true},
      {"no peak at all",
       [](AreaTabulatorTest& t) {
         // Only the baseline and ripple remain, so the peak finder returns nothing; this box
         // carries the plain "AreaTabulator" title, not the error title.
         t.ShowPeaks({});
         t.graph_->Selections()->AddSelection(1.0, 9.0);
       },
       "No peaks were found in the selected region on chromatogram.", "AreaTabulator", false},
      {"a spectrum, not a chromatogram",
       [](AreaTabulatorTest& t) {
         t.ShowPeaks({{5.0, 150000, 0.05}});
         // The title no longer contains "min", so the script refuses the pane before it reads any
         // selection.
         t.graph_->graphArea()->XAxis()->TitleText1("m/z, Da");
         t.graph_->Selections()->AddSelection(1.0, 9.0);
       },
       "Please select chromatogram and start the script again.", "AreaTabulator Error", false},
      {"a text pane is active",
       [](AreaTabulatorTest& t) {
         t.ShowPeaks({{5.0, 150000, 0.05}});
         // The active control is now a text pane, so the cast to a graph window yields nothing.
         t.host_->workspace().ActiveDocumentInfo()->AddTextPaneBelowActive();
       },
       "The active Velmora Explore pane must contain chromatogram data. Please adjust and re-start the script.",
       "AreaTabulator Error", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    c.prepare(*this);
    // Counted after prepare, so a pane that prepare added is not charged to the script.
    const int32_t panes_before = host_->workspace().ControlCount();
    host_->Run("AreaTabulator");
    const auto boxes = MessageBoxes(host_->ui());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].title, c.title);
    // Only a run that got as far as the header adds a pane.
    EXPECT_EQ(host_->workspace().ControlCount(), panes_before + (c.header_written ? 1 : 0));
    if (c.header_written) {
      EXPECT_EQ(TextPaneText(), kHeader);
    }
  }
}

TEST(AreaTabulator, OutsideExploreTheUserIsToldTwice) {
  ScriptTestHost host;
  // Any mode other than Explore (8 in the script) makes the constructor fail and show its box;
  // GetAndProcess still runs and shows the second box.
  host.workspace().SetCurrentMode(1);
  host.Run("AreaTabulator");
  EXPECT_EQ(MessageTexts(host.ui()), (std::vector<std::string>{
                       "Please launch Velmora Explore and call the script again.",
                       "The active Velmora Explore pane must contain chromatogram data. Please adjust and re-start "
                       "the script."}));
}

TEST(AreaTabulator, ShiftAloneShowsOnlyTheDescription) {
  // Each of the description's two buttons is tried in turn, and neither may start processing.
  for (const char* button : {"Command1", "Command2"}) {
    SCOPED_TRACE(button);
    ScriptTestHost host;
    host.Open("qexactive_dda_metabolomics.mzML");
    host.ActiveGraph()->Selections()->AddSelection(1.0, 5.0);
    const int32_t panes = host.workspace().ControlCount();
    // Shift on, Control off.
    host.ui().SetModifiers(true, false);
    // The answer to the description dialog is set before Run.
    host.ui().On("AreaTabulator Description").Click(button);
    host.Run("AreaTabulator");
    EXPECT_EQ(host.workspace().ControlCount(), panes);
  }
  // Control with Shift processes.
  ScriptTestHost host;
  host.Open("qexactive_dda_metabolomics.mzML");
  host.ActiveGraph()->Selections()->AddSelection(1.0, 5.0);
  const int32_t panes = host.workspace().ControlCount();
  host.ui().SetModifiers(true, true);
  host.Run("AreaTabulator");
  EXPECT_EQ(host.workspace().ControlCount(), panes + 1);
}

TEST(AreaTabulatorExample, WritesThePeakTableOfTheRealXic) {
  const auto out = PlayExampleSession("areatabulator");
  const std::string text = ReadFileText(out / "document1_pane3.txt");
  ASSERT_EQ(text.substr(0, kHeader.size()), kHeader);
  const auto rows = Rows(text);
  ASSERT_GE(rows.size(), 3u);
  // The two large co-eluting peaks near 3.85 and 4.00 min are split at their valley.
  EXPECT_EQ(rows[0][1], "3.85");
  // The first peak's baseline is drawn from the valley it shares with the second.
  EXPECT_EQ(rows[0][7], "Valley");
  EXPECT_EQ(rows[1][1], "4.00");
}

}  // namespace
}  // namespace velmora::host::testing
