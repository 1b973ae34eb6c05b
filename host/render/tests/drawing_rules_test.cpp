// The drawing rules as the pictures follow them, checked against the tables of cases
// the page's browser tests read too (host/web/browser_tests), so that the two drawing
// codes place labels and choose sticks or lines alike.

#include "velmora/host/render/drawing_rules.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "picture.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/explore/workspace_json.h"
#include "velmora/host/render/layout.h"
#include "velmora/host/render/render.h"

namespace velmora::host {
namespace {

nlohmann::json Cases(const std::string& name) {
  std::ifstream in(std::filesystem::path(VELMORA_SOURCE_DIR) / "host/render/tests" / name);
  EXPECT_TRUE(in) << name;
  return nlohmann::json::parse(in);
}

LabelBox BoxOf(const nlohmann::json& j) {
  return {j.at("left").get<double>(), j.at("top").get<double>(), j.at("right").get<double>(),
          j.at("bottom").get<double>()};
}

TEST(DrawingRules, LabelsArePlacedAsTheSharedTableSays) {
  const nlohmann::json cases = Cases("label_placement_cases.json");
  ASSERT_FALSE(cases.at("placements").empty());
  for (const auto& c : cases.at("placements")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    std::vector<LabelBox> boxes;
    for (const auto& b : c.at("boxes")) boxes.push_back(BoxOf(b));
    const auto offsets = PlaceLabels(boxes, BoxOf(c.at("area")));
    ASSERT_EQ(offsets.size(), c.at("placed").size());
    for (size_t i = 0; i < offsets.size(); ++i) {
      const auto& want = c.at("placed")[i];
      EXPECT_DOUBLE_EQ(offsets[i].right, want.at("right").get<double>()) << "label " << i;
      EXPECT_DOUBLE_EQ(offsets[i].up, want.at("up").get<double>()) << "label " << i;
      // The pictures draw a leader to a label exactly when it was moved.
      EXPECT_EQ(offsets[i].right != 0.0 || offsets[i].up != 0.0, want.at("leader").get<bool>()) << "label " << i;
    }
  }
  for (const auto& c : cases.at("boxes")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const LabelBox box =
        LabelBoxAt(c.at("x"), c.at("y"), c.at("width"), c.at("font"), c.at("orientation"), c.at("scale"));
    const LabelBox want = BoxOf(c.at("box"));
    EXPECT_DOUBLE_EQ(box.left, want.left);
    EXPECT_DOUBLE_EQ(box.top, want.top);
    EXPECT_DOUBLE_EQ(box.right, want.right);
    EXPECT_DOUBLE_EQ(box.bottom, want.bottom);
  }
}

Ref<SpectrumData> DataOfKind(const std::string& kind) {
  if (kind == "chromatogram") return Ref<SpectrumData>(MakeRef<ChromatogramObject>());
  if (kind == "spectrum") return Ref<SpectrumData>(MakeRef<SpectrumObject>());
  return Ref<SpectrumData>(MakeRef<PointListObject>());
}

// Which palette colour a pixel is drawn in, allowing for the text and lines' soft
// edges: the pixel must be that colour laid over white with some strength, and no
// other colour.
std::optional<size_t> PaletteColourOf(const unsigned char* bgra, size_t colours) {
  const double p[3] = {bgra[2] - 255.0, bgra[1] - 255.0, bgra[0] - 255.0};
  std::optional<size_t> best;
  double best_residual = 30.0;
  for (size_t k = 0; k < colours; ++k) {
    const Rgb& c = TraceColour(k);
    const double q[3] = {c.r * 255.0 - 255.0, c.g * 255.0 - 255.0, c.b * 255.0 - 255.0};
    const double a = (p[0] * q[0] + p[1] * q[1] + p[2] * q[2]) / (q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (a < 0.35) continue;
    const double residual = std::hypot(p[0] - a * q[0], p[1] - a * q[1], p[2] - a * q[2]);
    if (residual < best_residual) {
      best_residual = residual;
      best = k;
    }
  }
  return best;
}

TEST(DrawingRules, SticksOrLinesAndEveryTraceInItsColourAsTheSharedTableSays) {
  const nlohmann::json cases = Cases("trace_drawing_cases.json");
  const auto& traces = cases.at("traces");
  auto graph = Graph::Create();
  for (size_t k = 0; k < traces.size(); ++k) {
    const auto& c = traces[k];
    auto data = DataOfKind(c.at("kind"));
    const double x0 = 10.0 * static_cast<double>(k);
    for (const double x : {x0 + 1, x0 + 2, x0 + 3}) data->AddPoint(x, 100.0);
    data->CentroidFlag(c.at("centroid").get<int16_t>());
    EXPECT_EQ(DrawnAsSticks(*data), c.at("drawn") == "sticks") << c.dump();
    if (k > 0) graph->SeriesColl()->AddTrace();
    auto trace = graph->SeriesColl()->Item(static_cast<int32_t>(k + 1));
    trace->DataObject(data);
    trace->DisplayMode(c.at("displayMode").get<int16_t>());
  }
  // Untitled traces are named by their number in the legend.
  const auto legend = DrawnLegendLines(*graph);
  ASSERT_EQ(legend.size(), traces.size());
  for (size_t k = 0; k < traces.size(); ++k) {
    std::string want = cases.at("untitledLegend");
    EXPECT_EQ(legend[k], want.replace(want.find("{k}"), 3, std::to_string(k + 1)));
  }
  // Kept in the build folder for a reviewer to look at.
  const auto folder = std::filesystem::path(VELMORA_BINARY_DIR) / "render-pictures";
  std::filesystem::create_directories(folder);
  const auto png = folder / "trace_drawing_cases.png";
  RenderGraph(*graph, png);
  const Picture picture(png);
  ASSERT_TRUE(picture.Valid());
  const int width = picture.Width();
  const int height = picture.Height();
  // Inside the plot's frame: below the title line, left of the legend, above the axis.
  std::vector<std::map<int, int>> columns(traces.size());  // per trace: pixels per column
  for (int y = 32; y < height - 44; ++y) {
    for (int x = 82; x < width - 18 - 230 - 3; ++x) {
      if (const auto k = PaletteColourOf(picture.Bytes(x, y), traces.size())) ++columns[*k][x];
    }
  }
  for (size_t k = 0; k < traces.size(); ++k) {
    SCOPED_TRACE(traces[k].dump());
    int tallest = 0;
    for (const auto& [x, count] : columns[k]) tallest = std::max(tallest, count);
    if (traces[k].at("drawn") == "sticks") {
      // A stick runs from the axis up to its intensity.
      EXPECT_GT(tallest, 60) << "trace " << k + 1 << " is not drawn as sticks";
    } else {
      // A line across the three tops, and no stick.
      EXPECT_GT(columns[k].size(), 20u) << "trace " << k + 1 << " is not drawn as a line";
      EXPECT_LT(tallest, 12) << "trace " << k + 1 << " is drawn as sticks";
    }
  }
}

// The chromatogram of the table's peak case: its x and y.
std::pair<std::vector<double>, std::vector<double>> PeakCasePoints(const nlohmann::json& c) {
  std::vector<double> xs;
  std::vector<double> ys;
  for (int i = 0; i < c.at("count").get<int>(); ++i) {
    const double x = c.at("from").get<double>() + i * c.at("step").get<double>();
    double y = c.at("baseline").get<double>();
    for (const auto& g : c.at("gaussians")) {
      y += g.at("height").get<double>() * std::exp(-0.5 * std::pow((x - g.at("at").get<double>()) / g.at("sd").get<double>(), 2));
    }
    xs.push_back(x);
    ys.push_back(y);
  }
  return {xs, ys};
}

// What a pane of the peak case shows, read from its pixels (the browser tests read
// the page's canvas the same way): per found peak, the row of the highest trace
// pixel near its apex, the grey pixels of its apex mark, and the shaded pixels
// under it; and the shaded pixels where there is no peak.
struct PeakPixels {
  std::vector<double> apex_rows;  // from the plot's top, as a fraction of its height
  std::vector<int> marks;         // grey pixels just above each apex
  std::vector<int> shaded;        // pale trace-coloured pixels over each peak
  int shaded_elsewhere = 0;       // the same over the table's "unshaded" x range
};

// How strongly a pixel is trace 0's colour laid over white (0 none, 1 wholly), and
// how far it is from any such mix.
std::pair<double, double> StrengthOfTrace0(const unsigned char* bgra) {
  const Rgb& c = TraceColour(0);
  const double p[3] = {bgra[2] - 255.0, bgra[1] - 255.0, bgra[0] - 255.0};
  const double q[3] = {c.r * 255.0 - 255.0, c.g * 255.0 - 255.0, c.b * 255.0 - 255.0};
  const double a = (p[0] * q[0] + p[1] * q[1] + p[2] * q[2]) / (q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  return {a, std::hypot(p[0] - a * q[0], p[1] - a * q[1], p[2] - a * q[2])};
}
// A pixel of trace 0's colour at the shading's strength, not a line.
bool Shaded(const unsigned char* bgra) {
  const auto [a, residual] = StrengthOfTrace0(bgra);
  return a > 0.12 && a < 0.26 && residual < 8.0;
}
bool Grey(const unsigned char* bgra, int darkest, int lightest) {
  const int r = bgra[2], g = bgra[1], b = bgra[0];
  return std::abs(r - g) < 10 && std::abs(g - b) < 10 && r >= darkest && r <= lightest;
}

TEST(DrawingRules, FoundPeaksAMarkerAndTheYAxisHeadroomAsTheSharedTableSays) {
  const nlohmann::json c = Cases("trace_drawing_cases.json").at("peaks");
  const auto [xs, ys] = PeakCasePoints(c);
  auto chromatogram = MakeRef<ChromatogramObject>();
  chromatogram->SetPoints(PointSeries(xs, ys));
  auto graph = Graph::Create();
  auto trace = graph->SeriesColl()->Item(1);
  trace->DataObject(Ref<SpectrumData>(chromatogram));
  // The pane's JSON names peaks only for a trace that shows them.
  EXPECT_FALSE(ToJson(*graph).at("traces")[0].contains("peaks"));
  trace->PeakDisplay(true);
  trace->Markers()->AddMarker(c.at("marker").at("at").get<double>());

  // The host finds the table's peaks, and hands the page exactly these.
  const nlohmann::json sent = ToJson(*graph).at("traces")[0].at("peaks");
  const nlohmann::json& found = c.at("found");
  ASSERT_EQ(sent.size(), found.size()) << sent.dump();
  for (size_t i = 0; i < found.size(); ++i) {
    for (const auto& [key, want] : found[i].items()) {
      EXPECT_NEAR(sent[i].at(key).get<double>(), want.get<double>(), 1e-6 * std::max(1.0, std::fabs(want.get<double>())))
          << "peak " << i << " " << key << ": " << sent.dump();
    }
  }

  const auto folder = std::filesystem::path(VELMORA_BINARY_DIR) / "render-pictures";
  std::filesystem::create_directories(folder);
  const auto png = folder / "found_peaks_case.png";
  RenderGraph(*graph, png);
  const Picture picture(png);
  ASSERT_TRUE(picture.Valid());
  const int width = picture.Width();
  const int height = picture.Height();
  const auto at = [&](int x, int y) { return picture.Bytes(x, y); };
  // Inside a shaded area, not on a line's soft edge: shaded with shaded pixels above and below.
  const auto inside_shade = [&](int x, int y) {
    return y > 0 && y + 1 < height && Shaded(at(x, y - 1)) && Shaded(at(x, y)) && Shaded(at(x, y + 1));
  };

  // The plot's frame: the longest upright run of grey, in the left and the right third.
  struct Run { int x = 0, top = 0, bottom = -1; };
  const auto longest_run = [&](int from, int to) {
    Run best;
    for (int x = from; x < to; ++x) {
      for (int y = 0, start = 0; y <= height; ++y) {
        if (y < height && Grey(at(x, y), 0, 200)) continue;
        if (y - start > best.bottom - best.top + 1) best = {x, start, y - 1};
        start = y + 1;
      }
    }
    return best;
  };
  const Run left = longest_run(0, width / 3);
  const Run right = longest_run(2 * width / 3, width);
  ASSERT_GT(left.bottom - left.top, 100) << "no plot frame found";
  const double top = left.top + 0.5;  // the frame's line lies across two rows
  const double bottom = left.bottom - 0.5;
  const double x_lo = xs.front();
  const double x_hi = xs.back();
  const auto column = [&](double x) {
    return static_cast<int>(std::lround(left.x + 0.5 + (x - x_lo) / (x_hi - x_lo) * (right.x - left.x)));
  };

  PeakPixels seen;
  for (const auto& peak : found) {
    const int c0 = column(peak.at("apexX").get<double>());
    int apex_row = height;
    for (int x = c0 - 2; x <= c0 + 2; ++x) {
      for (int y = left.top + 2; y < apex_row; ++y) {
        if (PaletteColourOf(at(x, y), 1) == 0u) apex_row = y;
      }
    }
    seen.apex_rows.push_back((apex_row - top) / (bottom - top));
    int mark = 0;
    for (int x = c0 - 5; x <= c0 + 5; ++x) {
      for (int y = std::max(0, apex_row - 14); y < apex_row; ++y) mark += Grey(at(x, y), 40, 150) ? 1 : 0;
    }
    seen.marks.push_back(mark);
    int shaded = 0;
    for (int x = column(peak.at("startX").get<double>()); x <= column(peak.at("endX").get<double>()); ++x) {
      for (int y = apex_row; y < left.bottom; ++y) shaded += inside_shade(x, y) ? 1 : 0;
    }
    seen.shaded.push_back(shaded);
  }
  for (int x = column(c.at("unshaded")[0].get<double>()); x <= column(c.at("unshaded")[1].get<double>()); ++x) {
    for (int y = left.top + 2; y < left.bottom - 1; ++y) seen.shaded_elsewhere += inside_shade(x, y) ? 1 : 0;
  }

  // Across the marker, the strongest row (one where its dash is drawn).
  double marker = 0.0;
  const int marker_column = column(c.at("marker").at("at").get<double>());
  for (int y = left.top + 2; y < (left.top + left.bottom) / 2; ++y) {
    double across = 0.0;
    for (int x = marker_column - 3; x <= marker_column + 3; ++x) {
      const auto [a, residual] = StrengthOfTrace0(at(x, y));
      if (a > 0.05 && residual < 6.0) across += a;
    }
    marker = std::max(marker, across);
  }
  EXPECT_NEAR(marker, c.at("marker").at("strength").get<double>(), 0.1) << "the marker";

  const double headroom = c.at("yHeadroom").get<double>();
  EXPECT_DOUBLE_EQ(DrawingRulesJson().at("yHeadroom").get<double>(), headroom);
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE("peak " + std::to_string(i));
    EXPECT_GE(seen.marks[i], 12) << "no apex mark";
    EXPECT_GE(seen.shaded[i], 40) << "its area is not shaded";
  }
  EXPECT_EQ(seen.shaded_elsewhere, 0);
  // The highest point (the first peak's apex) stands the headroom's share below the top.
  EXPECT_NEAR(seen.apex_rows[0], headroom / (1.0 + headroom), 3.0 / (bottom - top));
}

TEST(DrawingRules, ThePageReadsTheRulesThePicturesFollow) {
  const nlohmann::json rules = DrawingRulesJson();
  // The colours the page wrote itself before it read them from here.
  EXPECT_EQ(rules.at("palette"), nlohmann::json({"#0045ad", "#cc261a", "#1a8c33", "#8c40a6", "#d98000", "#008c99",
                                                 "#735933", "#e64d99"}));
  EXPECT_EQ(rules.at("sticks").at("kinds"), nlohmann::json({"spectrum", "points"}));
  EXPECT_EQ(rules.at("labels").at("directions"), nlohmann::json({"up", "right", "left"}));
  EXPECT_EQ(rules.at("labels").at("leader").at("colour"), "rgba(89,89,89,0.9)");
  EXPECT_EQ(rules.at("titles").at("more"), "+{n} more");
  EXPECT_EQ(MoreTitles(75), "+75 more");
  EXPECT_EQ(FirstTitleLine("\r\n\tXIC of run\nsecond"), " XIC of run");
}

}  // namespace
}  // namespace velmora::host
