// Pictures of a small workspace: both formats hold the whole stack of panes, a
// picture appears whole or not at all, bad targets fail cleanly.

#include "velmora/host/render/render.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "velmora/framework/error.h"
#include "picture.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/register.h"
#include "velmora/host/explore/workspace.h"

namespace velmora::host {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("velmora_render_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    workspace_ = Workspace::Create();
    document_ = workspace_->NewDocument("run");
    auto tic = MakeRef<ChromatogramObject>();
    tic->SetPoints(PointSeries({1, 2, 3, 4, 5}, {10, 40, 300, 50, 12}));
    tic->DataTitle("TIC from Sample 1 (a) of run.mzML");
    Ref<Object> window;
    document_->ShowDataInWindow(Ref<SpectrumData>(tic), 0, window);
    graph_ = std::dynamic_pointer_cast<Graph>(window.shared());
    graph_->Selections()->AddSelection(2.5, 3.5);
    auto trace = graph_->SeriesColl()->Item(1);
    trace->Labels()->AddLabel("195.1", 3, 300);
    trace->Labels()->Item(1)->Orientation(1);
    trace->Markers()->AddMarker(3);
    auto spectrum = MakeRef<SpectrumObject>();
    spectrum->SetPoints(PointSeries({100, 150, 195.08}, {5, 20, 100}));
    spectrum->CentroidFlag(1);
    spectrum->DataTitle("+MS (3.000 min) from Sample 1 (a) of run.mzML");
    document_->ShowDataInWindow(Ref<SpectrumData>(spectrum), 0, window);
    auto text = document_->AddTextPaneBelowActive();
    text->SetTabStop(10, true);
    text->AppendText("1\t12.34\r\n");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::shared_ptr<Workspace> workspace_;
  std::shared_ptr<Document> document_;
  std::shared_ptr<Graph> graph_;
};

TEST_F(RenderTest, SvgHoldsTheWholeStack) {
  const auto svg = dir_ / "doc.svg";
  RenderDocument(*document_, svg);
  const std::string content = Slurp(svg);
  ASSERT_NE(content.find("<svg"), std::string::npos);
  // cairo writes glyphs, not strings; so check the picture's size instead: three
  // panes (two graphs and one text pane) stacked.
  EXPECT_NE(content.find("height=\"6"), std::string::npos) << content.substr(0, 300);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "doc.svg.part"));
}

TEST_F(RenderTest, PngIsAnImageOfTheWholeStack) {
  const auto png = dir_ / "doc.png";
  RenderDocument(*document_, png);
  const std::string content = Slurp(png);
  ASSERT_GT(content.size(), 24u);
  EXPECT_EQ(content.substr(1, 3), "PNG");
  // Width and height from the IHDR chunk, big-endian.
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(content[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(content[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(content[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(content[at + 3]));
  };
  EXPECT_EQ(be32(16), 1000u);
  EXPECT_GT(be32(20), 600u);
}

// A graph of `count` overlaid XICs, each a peak of its own height at its own time.
std::shared_ptr<Graph> Overlay(int count) {
  auto graph = Graph::Create();
  for (int t = 1; t <= count; ++t) {
    auto xic = MakeRef<ChromatogramObject>();
    std::vector<double> xs;
    std::vector<double> ys;
    for (int i = 0; i <= 200; ++i) {
      const double x = i * 0.05;
      xs.push_back(x);
      ys.push_back(100.0 * t * std::exp(-std::pow((x - 1.0 - 2.5 * ((t - 1) % 3)) / 0.4, 2)));
    }
    xic->SetPoints(PointSeries(xs, ys));
    xic->DataTitle("XIC " + std::to_string(t) + " of run.mzML");
    if (t > 1) graph->SeriesColl()->AddTrace();
    graph->SeriesColl()->Item(t)->DataObject(Ref<SpectrumData>(xic));
  }
  return graph;
}

TEST_F(RenderTest, ManyTracesKeepAShortTitleAndAreListedInTheLegend) {
  // A survey pane of 76 traces: the title is the first one's and how many more; the
  // legend lists as many as the plot's height holds and counts the rest; the pane
  // keeps its height, so the plot is as tall as any other.
  auto many = Overlay(76);
  EXPECT_EQ(DrawnTitleLines(*many), std::vector<std::string>{"XIC 1 of run.mzML"});
  EXPECT_EQ(DrawnTitleMore(*many), "+75 more");
  const auto legend = DrawnLegendLines(*many);
  ASSERT_GE(legend.size(), 10u);
  for (size_t i = 0; i + 1 < legend.size(); ++i) {
    EXPECT_EQ(legend[i], "XIC " + std::to_string(i + 1) + " of run.mzML");
  }
  EXPECT_EQ(legend.back(), "+" + std::to_string(76 - (legend.size() - 1)) + " more");
  const auto svg = dir_ / "many.svg";
  RenderGraph(*many, svg);
  const std::string content = Slurp(svg);
  EXPECT_EQ(std::stod(content.substr(content.find("height=\"") + 8)), 300.0);

  // Three traces: all in the legend, none counted; one trace: no legend at all.
  EXPECT_EQ(DrawnLegendLines(*Overlay(3)).size(), 3u);
  EXPECT_EQ(DrawnTitleMore(*Overlay(3)), "+2 more");
  EXPECT_TRUE(DrawnLegendLines(*Overlay(1)).empty());
  EXPECT_EQ(DrawnTitleMore(*Overlay(1)), "");
}

TEST_F(RenderTest, EveryTraceIsDrawnInItsColour) {
  // Three overlaid XICs with peaks at three times: inside the plot each trace's
  // colour is drawn where its peak stands (the PNG read back pixel by pixel).
  const auto png = dir_ / "three.png";
  RenderGraph(*Overlay(3), png);
  const Picture picture(png);
  ASSERT_TRUE(picture.Valid());
  const int width = picture.Width();
  const int height = picture.Height();
  // The first three colours of the pictures' palette.
  const int palette[3][3] = {{0, 69, 173}, {204, 38, 26}, {26, 140, 51}};
  // Pixels of each colour, by the third of the plot's width they stand in.
  int found[3][3] = {};
  const int plot_left = 80;
  const int plot_right = width - 18 - 230;
  for (int y = 40; y < height - 40; ++y) {
    for (int x = plot_left; x < plot_right; ++x) {
      const unsigned char* p = picture.Bytes(x, y);  // B, G, R, A
      const int rgb[3] = {p[2], p[1], p[0]};
      for (int k = 0; k < 3; ++k) {
        int distance = 0;
        for (int c = 0; c < 3; ++c) distance += std::abs(rgb[c] - palette[k][c]);
        if (distance < 40) ++found[k][std::min(2, (x - plot_left) * 3 / (plot_right - plot_left))];
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    // Trace k's peak stands at 1 + 2.5 k of the 0..10 minutes shown.
    const int third = std::min(2, static_cast<int>((1.0 + 2.5 * k) / 10.0 * 3.0));
    EXPECT_GT(found[k][third], 20) << "trace " << k + 1 << " is not drawn in its colour";
  }
}

TEST_F(RenderTest, UnwritableTargetOrUnknownFormatFails) {
  for (const char* name : {"doc.png", "doc.svg"}) {
    const auto target = dir_ / "missing_folder" / name;
    try {
      RenderDocument(*document_, target);
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 75);
      // The user learns which file and why, not only that something failed.
      EXPECT_NE(e.description().find("'" + target.string() + "'"), std::string::npos) << e.description();
      EXPECT_NE(e.description().find("No such file or directory"), std::string::npos) << e.description();
    }
  }
  try {
    RenderGraph(*graph_, dir_ / "doc.bmp");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

// NoiseGauge's three values of a small peak, anchored at 90, 80 and 70 % of its
// height: beside a peak a thousand times taller they would print over each other.
TEST_F(RenderTest, LabelsOfASmallPeakStayReadable) {
  auto xic = MakeRef<ChromatogramObject>();
  xic->SetPoints(PointSeries({1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 20, 100, 20, 0, 5000, 100000, 5000, 0}));
  xic->DataTitle("XIC from Sample 1 (a) of run.mzML");
  Ref<Object> window;
  document_->ShowDataInWindow(Ref<SpectrumData>(xic), 0, window);
  auto graph = std::dynamic_pointer_cast<Graph>(window.shared());
  auto labels = graph->SeriesColl()->Item(1)->Labels();
  labels->AddLabel("S/N = 185", 3, 90);
  labels->AddLabel("Peak Int.(Subt.)=4.6e+8", 3, 80);
  labels->AddLabel("3xStd.Dev.(Noise)=2.5e+6", 3, 70);
  labels->AddLabel("S/N = 3000", 7, 90000);  // the tall peak's, in the clear

  const auto boxes = LabelBoxes(*graph);
  ASSERT_EQ(boxes.size(), 4u);
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const bool overlap = boxes[i].left < boxes[j].right && boxes[j].left < boxes[i].right &&
                           boxes[i].top < boxes[j].bottom && boxes[j].top < boxes[i].bottom;
      EXPECT_FALSE(overlap) << "labels " << i << " and " << j;
    }
  }
  // Read top to bottom in the order of their anchors, and the picture still draws.
  EXPECT_LT(boxes[0].bottom, boxes[1].top);
  EXPECT_LT(boxes[1].bottom, boxes[2].top);
  RenderGraph(*graph, dir_ / "labels.png");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "labels.png"));
}

TEST_F(RenderTest, PeakDisplayShowsTheFoundPeaks) {
  auto chromatogram = MakeRef<ChromatogramObject>();
  std::vector<double> xs;
  std::vector<double> ys;
  for (int i = 0; i <= 400; ++i) {
    const double t = i * 0.01;
    xs.push_back(t);
    ys.push_back(1000 + 1e5 * std::exp(-0.5 * std::pow((t - 1.0) / 0.05, 2)) +
                 5e4 * std::exp(-0.5 * std::pow((t - 3.0) / 0.05, 2)));
  }
  chromatogram->SetPoints(PointSeries(xs, ys));
  auto document = workspace_->NewDocument("peaks");
  Ref<Object> window;
  document->ShowDataInWindow(Ref<SpectrumData>(chromatogram), 0, window);
  auto graph = std::dynamic_pointer_cast<Graph>(window.shared());

  RenderGraph(*graph, dir_ / "plain.svg");
  graph->SeriesColl()->Item(1)->PeakDisplay(true);
  RenderGraph(*graph, dir_ / "peaks.svg");
  const auto count = [](const std::string& svg) {
    size_t n = 0;
    for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++n;
    return n;
  };
  // Each of the two peaks adds its shaded area, its baseline and its apex mark.
  EXPECT_EQ(count(Slurp(dir_ / "peaks.svg")), count(Slurp(dir_ / "plain.svg")) + 2 * 3);
}

// A sample name or run id of 50,000 characters in a trace's title: the pane draws,
// and its title line is the title's start, in whole characters, shortened with "...".
TEST_F(RenderTest, AVeryLongNameIsShortenedInTheTitle) {
  const auto valid_utf8 = [](const std::string& text) {
    for (size_t i = 0; i < text.size();) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const size_t length = byte < 0x80            ? 1
                            : (byte >> 5) == 0x6   ? 2
                            : (byte >> 4) == 0xE   ? 3
                            : (byte >> 3) == 0x1E  ? 4
                                                   : 0;
      if (length == 0 || i + length > text.size()) return false;
      for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
      }
      i += length;
    }
    return true;
  };
  std::string accented;
  for (int i = 0; i < 50000; ++i) accented += "\xC3\xA9";  // é
  for (const std::string& name : {std::string(50000, 'n'), accented}) {
    auto tic = MakeRef<ChromatogramObject>();
    tic->SetPoints(PointSeries({1, 2, 3}, {10, 40, 12}));
    const std::string title = "TIC from Sample 1 (" + name + ") of run.mzML";
    tic->DataTitle(title);
    auto document = workspace_->NewDocument("long");
    Ref<Object> window;
    document->ShowDataInWindow(Ref<SpectrumData>(tic), 0, window);
    auto graph = std::dynamic_pointer_cast<Graph>(window.shared());

    const auto lines = DrawnTitleLines(*graph);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    ASSERT_GT(line.size(), 3u);
    EXPECT_TRUE(valid_utf8(line));
    EXPECT_EQ(line.substr(line.size() - 3), "...");
    EXPECT_EQ(title.rfind(line.substr(0, line.size() - 3), 0), 0u);
    // A plot 900 pixels wide holds a few hundred characters of an 11-point font.
    EXPECT_LT(line.size(), 1000u);
    RenderDocument(*document, dir_ / "long.png");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "long.png"));
  }
}

}  // namespace
}  // namespace velmora::host
