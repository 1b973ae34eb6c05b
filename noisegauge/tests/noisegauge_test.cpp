// NoiseGauge as a user meets it: regions selected on a graph, the "S/NxstdDev"
// dialog driven through the scripted driver, the labels read back from the trace.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/framework/components.h"
#include "velmora/framework/forms.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

// One label of the trace in the form the checks compare: its text and the x, y position where it
// was placed.
struct LabelSeen {
  std::string text;
  double x;
  double y;
};

// Cases drive the host through host_ and read back the labels and markers of trace_, the first
// trace of the graph made by ShowTrace or opened from a file.
class NoiseGaugeTest : public ::testing::Test {
 protected:
  // A chromatogram at x = 0.1, 0.2, ... with the given intensities, shown as the
  // active graph of a new document.
  Ref<GraphWindow> ShowTrace(const std::vector<double>& ys) {
    auto data = New<PaneData>();
    // The value at position i, counting from 1, lies at x = 0.1·i, so kWorkedExample's 5, 10, 12,
    // 14 sit at x 0.1 to 0.4 and its 72 apex sits at 0.7.
    for (size_t i = 0; i < ys.size(); ++i) data->AddPoint(0.1 * static_cast<double>(i + 1), ys[i]);
    auto document = host_->workspace().NewDocument("synthetic");
    Ref<Object> window;
    host_->workspace().ActiveDocumentInfo()->ShowDataInWindow(data, 0, window);
    graph_ = As<GraphWindow>(window);
    trace_ = graph_->SeriesColl()->Item(1);
    return graph_;
  }

  std::vector<LabelSeen> Labels() {
    std::vector<LabelSeen> seen;
    auto labels = trace_->Labels();
    for (int32_t i = 1; i <= labels->Count(); ++i) {
      auto l = labels->Item(i);
      seen.push_back({l->Text(), l->X(), l->Y()});
    }
    return seen;
  }

  std::vector<double> Markers() {
    std::vector<double> xs;
    auto markers = trace_->Markers();
    for (int32_t i = 1; i <= markers->Count(); ++i) xs.push_back(markers->Item(i));
    return xs;
  }

  void RunWithSigma(const std::string& sigma) {
    // The dialog handling is queued before Run, because the form is shown modally during it: the
    // sigma box is set and GO (Command2) is clicked.
    host_->ui().On("S/NxstdDev").Set("sigma", sigma).Click("Command2");
    host_->Run("NoiseGauge");
  }

  // A fresh host (and $VELMORA_HOME) for the next case of a table.
  void Restart() {
    // The graph and trace refs are dropped before the host they come from is destroyed; the new
    // host starts the next table case with no document.
    graph_.Reset();
    trace_.Reset();
    host_.reset();
    host_ = std::make_unique<ScriptTestHost>();
  }

  std::unique_ptr<ScriptTestHost> host_ = std::make_unique<ScriptTestHost>();
  Ref<GraphWindow> graph_;
  Ref<Pane> trace_;
};

// Noise 10, 12, 14 (the first point of the region is not used), peak 72.
const std::vector<double> kWorkedExample{5, 10, 12, 14, 20, 40, 72, 40, 20};

TEST_F(NoiseGaugeTest, WorkedExampleUnderBothDecimalSeparators) {
  for (char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    ScopedDecimalSeparator locale(separator);
    ShowTrace(kWorkedExample);
    graph_->Selections()->AddSelection(0.6, 0.8);  // the peak first: order must not matter
    graph_->Selections()->AddSelection(0.1, 0.4);
    RunWithSigma("3");

    const std::string d(1, separator);
    // Worked through: the noise points 10, 12, 14 give n = 3, a mean of 36/3 = 12.0 and a variance
    // of (3·440 − 36²)/(3·2) = 4. That makes the deviation 2.00 and the noise 3·2 = 6. The peak
    // gives 72 − 12 = 60 and an S/N of 60/6 = 10. The noise labels stand at 1.3 times the noise
    // maximum of 14.
    const double h = 1.3 * 14;
    const std::vector<LabelSeen> expected{
        {"!", 0.1, h},
        {"!", 0.4, h},
        {"- Noise -", 0.25, h},
        {"S/N = 10", 0.7, 0.9 * 72},
        {"Peak Int.(Subt.)=6" + d + "0e+1", 0.7, 0.8 * 72},
        {"3xStd.Dev.(Noise)=6" + d + "0e+0", 0.7, 0.7 * 72},
    };
    const auto labels = Labels();
    ASSERT_EQ(labels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(labels[i].text, expected[i].text);
      EXPECT_NEAR(labels[i].x, expected[i].x, 1e-9);
      EXPECT_NEAR(labels[i].y, expected[i].y, 1e-9);
    }
    ASSERT_EQ(Markers().size(), 2u);
    // The noise marker is at the x of the noise region's highest point (14 at 0.4), and it is
    // added before the peak's marker at 0.7.
    EXPECT_NEAR(Markers()[0], 0.4, 1e-9);
    EXPECT_NEAR(Markers()[1], 0.7, 1e-9);
    EXPECT_EQ(graph_->Selections()->Count(), 0);
    EXPECT_TRUE(MessageTexts(host_->ui()).empty());
    EXPECT_EQ(GetAppSetting("std deviation", "Main", "Sigma"), "3");
  }
}

TEST_F(NoiseGaugeTest, EveryPeakRegionIsMeasuredAgainstTheSameNoise) {
  // A second peak of 132, measured against the same mean 12 and noise 6, gives 120 and an S/N of
  // 20.
  ShowTrace({5, 10, 12, 14, 20, 40, 72, 40, 20, 30, 132, 30});
  graph_->Selections()->AddSelection(0.1, 0.4);
  graph_->Selections()->AddSelection(1.0, 1.2);
  graph_->Selections()->AddSelection(0.6, 0.8);
  RunWithSigma("3");
  std::vector<std::string> texts;
  for (const auto& l : Labels()) texts.push_back(l.text);
  // Regions are taken lowest maximum first: the 72 peak, then the 132 peak.
  EXPECT_EQ(texts, (std::vector<std::string>{"!", "!", "- Noise -", "S/N = 10", "Peak Int.(Subt.)=6.0e+1",
                                             "3xStd.Dev.(Noise)=6.0e+0", "S/N = 20", "Peak Int.(Subt.)=1.2e+2",
                                             "3xStd.Dev.(Noise)=6.0e+0"}));
}

TEST_F(NoiseGaugeTest, FailuresAreShownAndTheDialogCloses) {
  // In "noise region of two points", the selection 0.1–0.2 gives n = 1, so the point check fails
  // before anything is drawn. In "flat noise" the variance is 0, and in "sigma of zero" the noise
  // is 0·2; both draw the three noise labels before the peak check throws. With "three", ToInt16
  // fails before any region is read.
  const struct {
    const char* name;
    std::vector<double> ys;
    std::vector<std::pair<double, double>> regions;
    std::string sigma;
    std::string message;
    size_t labels_left;  // the noise markings are drawn before a zero deviation is found
  } cases[] = {
      {"one region", kWorkedExample, {{0.6, 0.8}}, "3",
       "There must be at least two regions selected. One for the background region and one for the peak of "
       "interest.",
       0},
      {"noise region of two points", kWorkedExample, {{0.1, 0.2}, {0.6, 0.8}}, "3",
       "The area selected as a noise doesn't have any data points. Standard deviation cannot be calculated.", 0},
      {"flat noise", {5, 10, 10, 10, 20, 40, 72, 40, 20}, {{0.1, 0.4}, {0.6, 0.8}}, "3",
       "Standard Deviation equals to 0. Please make another selections.", 3},
      {"sigma of zero", kWorkedExample, {{0.1, 0.4}, {0.6, 0.8}}, "0",
       "Standard Deviation equals to 0. Please make another selections.", 3},
      {"sigma not a number", kWorkedExample, {{0.1, 0.4}, {0.6, 0.8}}, "three", "Type mismatch", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own host, so the labels and messages of one case do not carry into the
    // next.
    Restart();
    ShowTrace(c.ys);
    for (auto [a, b] : c.regions) graph_->Selections()->AddSelection(a, b);
    RunWithSigma(c.sigma);
    EXPECT_EQ(MessageTexts(host_->ui()), std::vector<std::string>{c.message});
    EXPECT_EQ(Labels().size(), c.labels_left);
    // Whatever the box held is kept for the next opening, numbers or not.
    EXPECT_EQ(GetAppSetting("std deviation", "Main", "Sigma"), c.sigma);
  }
}

TEST_F(NoiseGaugeTest, SigmaIsRememberedAndEraseLabelsCleansUp) {
  ShowTrace(kWorkedExample);
  graph_->Selections()->AddSelection(0.1, 0.4);
  graph_->Selections()->AddSelection(0.6, 0.8);
  RunWithSigma("3");
  ASSERT_FALSE(Labels().empty());

  std::string shown;
  // This extra selection lets the checks below see that Erase Labels clears selections too.
  graph_->Selections()->AddSelection(0.2, 0.3);
  host_->ui()
      .On("S/NxstdDev")
      .Inspect("sigma", [&](Form& form) { shown = form.Get<TextBox>("sigma").Text(); })
      .Click("Command1");
  host_->Run("NoiseGauge");
  // The second opening shows the 3 stored when the first dialog closed.
  EXPECT_EQ(shown, "3");
  EXPECT_TRUE(Labels().empty());
  EXPECT_TRUE(Markers().empty());
  EXPECT_EQ(graph_->Selections()->Count(), 0);
}

// "Erase Labels" with no document open: a message that says why, the dialog stays
// usable, and the sigma typed in it is stored when it closes.
TEST_F(NoiseGaugeTest, EraseLabelsWithoutADocumentKeepsTheDialogAndTheSigma) {
  bool still_open = false;
  host_->ui()
      .On("S/NxstdDev")
      .Set("sigma", "5")
      .Click("Command1")
      .Inspect("after the message", [&](Form& form) { still_open = form.Visible(); })
      .Click("Command3");
  host_->Run("NoiseGauge");
  EXPECT_TRUE(still_open);
  EXPECT_EQ(MessageTexts(host_->ui()),
            std::vector<std::string>{"There is no active graph: open a sample in the Explore window first."});
  EXPECT_EQ(GetAppSetting("std deviation", "Main", "Sigma"), "5");

  // GO says the same and closes, as after any failure of the run.
  host_->ui().On("S/NxstdDev").Set("sigma", "6").Click("Command2");
  host_->Run("NoiseGauge");
  EXPECT_EQ(MessageTexts(host_->ui()).back(), "There is no active graph: open a sample in the Explore window first.");
  EXPECT_EQ(GetAppSetting("std deviation", "Main", "Sigma"), "6");
}

TEST_F(NoiseGaugeTest, CancelKeepsTheTypedSigmaAndHelpShowsItsText) {
  ShowTrace(kWorkedExample);
  // The single message is the help text; Cancel runs no measurement even though a trace is shown.
  host_->ui().On("S/NxstdDev").Set("sigma", "7").Menu("mhelp").Click("Command3");
  host_->Run("NoiseGauge");
  const auto texts = MessageTexts(host_->ui());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("The script require at least two regions to be selected in on the graph;\r\n", 0), 0u);
  EXPECT_TRUE(texts[0].ends_with("the noise region is also indicated.")) << texts[0];
  EXPECT_EQ(GetAppSetting("std deviation", "Main", "Sigma"), "7");
}

TEST_F(NoiseGaugeTest, RealChromatogramGetsItsRatio) {
  host_->Open("qexactive_dda_metabolomics.mzML");
  graph_ = host_->ActiveGraph();
  trace_ = graph_->SeriesColl()->Item(1);
  auto data = trace_->DataObject();
  // The quietest and the most intense stretch of the run's TIC.
  int32_t low = 0;
  int32_t high = 0;
  // Searching the whole trace gives the indices of its lowest and highest points.
  data->FindMinMaxInRange(data->XValue(1), data->XValue(data->PointCount()), low, high);
  // high > 3 keeps high − 3 a valid point index, since indices start at 1.
  ASSERT_GT(high, 3);
  graph_->Selections()->AddSelection(data->XValue(high - 3), data->XValue(high + 3));
  // The first twelve points form the second region; whichever region has the lower maximum becomes
  // the noise.
  graph_->Selections()->AddSelection(data->XValue(1), data->XValue(12));
  RunWithSigma("3");
  const auto labels = Labels();
  // Six labels means three for the noise and three for the single peak; on failure, the first
  // message is printed.
  ASSERT_EQ(labels.size(), 6u) << (MessageTexts(host_->ui()).empty() ? "" : MessageTexts(host_->ui())[0]);
  EXPECT_EQ(labels[3].text.rfind("S/N = ", 0), 0u);
  // Label 3 is the first peak label, placed at the x of the peak's highest point.
  EXPECT_NEAR(labels[3].x, data->XValue(high), 1e-9);
}

TEST(NoiseGaugeExample, LabelsTwoRealPeaksAgainstTheQuietEndOfTheXic) {
  const auto out = PlayExampleSession("noisegauge");
  const auto workspace = nlohmann::json::parse(ReadFileText(out / "workspace.json"));
  // The XIC trace is the first trace of the document's second pane.
  const auto& xic_trace = workspace["documents"][0]["panes"][1]["traces"][0];
  std::vector<std::string> texts;
  for (const auto& label : xic_trace["labels"]) texts.push_back(label["text"]);
  // Nine labels: three for the noise and three for each of the two peaks.
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[2], "- Noise -");
  // The smaller peak first, each with its own ratio against the same noise level.
  EXPECT_EQ(texts[3].rfind("S/N = ", 0), 0u);
  EXPECT_EQ(texts[6].rfind("S/N = ", 0), 0u);
  // substr(6) drops "S/N = " so the ratios compare as numbers. With the same mean and noise, the
  // peak sorted second has the higher maximum and therefore the larger ratio.
  EXPECT_GT(ToDouble(texts[6].substr(6)), ToDouble(texts[3].substr(6)));
  // The third label of each peak shows the shared sigma times deviation, so the two are equal.
  EXPECT_EQ(texts[5], texts[8]);
  // Three markers: one at the noise apex and one for each peak.
  EXPECT_TRUE(xic_trace["markers"].size() == 3u);
  EXPECT_TRUE(std::filesystem::exists(out / "document1.png"));
}

}  // namespace
}  // namespace velmora::host::testing
