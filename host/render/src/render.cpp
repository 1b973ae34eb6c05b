#include "velmora/host/render/render.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/names.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/write_rule.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/explore/workspace_json.h"
#include "velmora/host/render/drawing_rules.h"
#include "velmora/host/render/layout.h"
#include "picture_file.h"

namespace velmora::host {
namespace {

constexpr double kMarginLeft = 78.0;
constexpr double kMarginRight = 18.0;
constexpr double kTitleLine = 14.0;
constexpr double kMarginBottom = 40.0;
constexpr double kTitleFont = 11.0;
constexpr double kTickFont = 9.5;

void SetColour(cairo_t* cr, const Rgb& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void ShowText(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// Shortens a title to fit a width, marking the cut.
std::string FitText(cairo_t* cr, const std::string& text, double width) {
  return FitWithEllipsis(text, width, [cr](std::string_view piece) { return TextWidth(cr, std::string(piece)); });
}

// Tick positions at 1, 2 or 5 times a power of ten, about `target` of them.
std::vector<double> NiceTicks(double lo, double hi, int target, double& step) {
  std::vector<double> ticks;
  const double span = hi - lo;
  if (!(span > 0.0) || !std::isfinite(span)) {
    step = 1.0;
    return ticks;
  }
  const double raw = span / target;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / power;
  step = (fraction < 1.5 ? 1.0 : fraction < 3.5 ? 2.0 : fraction < 7.5 ? 5.0 : 10.0) * power;
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) {
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  }
  return ticks;
}

std::string TickText(double value, double step) {
  if (step >= 1.0 && std::fabs(value) >= 1e6) return Format(value, "0.0e+0");
  int decimals = 0;
  for (double s = step; s < 1.0 - 1e-12 && decimals < 6; s *= 10.0) ++decimals;
  std::string mask = decimals == 0 ? "0" : "0." + std::string(static_cast<size_t>(decimals), '0');
  return Format(value, mask);
}

// The title lines above the plot, each with its trace's index. One trace shows its
// whole title (a few lines at most); a pane of several shows the first trace's title
// and how many more there are, and lists them all in its legend, so that a survey
// pane of a trace per precursor keeps its plot (the drawing rules' titles).
std::vector<std::pair<std::string, size_t>> TitleLines(Graph& graph) {
  std::vector<std::pair<std::string, size_t>> titles;
  const auto& traces = graph.traces().traces();
  if (traces.size() == 1) {
    for (const auto& line : TitleTextLines(traces[0]->Title())) {
      if (!line.empty() && titles.size() < kMostTitleLines) titles.emplace_back(line, 0);
    }
  } else if (traces.size() > 1) {
    titles.emplace_back(FirstTitleLine(traces[0]->Title()), 0);
  }
  return titles;
}

// The legend beside the plot of a pane of several traces: a line per trace in its
// colour, as many as the plot's height holds; the last then says how many more.
constexpr double kLegendWidth = 230.0;
constexpr double kLegendLine = 12.0;

// Every pane keeps the usual height: the titles above the plot are a few lines at most.
double GraphHeight(Graph&, double usualHeight) { return usualHeight; }

class GraphPainter {
 public:
  GraphPainter(cairo_t* cr, Graph& graph, double top, double width, double height, bool active)
      : cr_(cr), graph_(graph), top_(top), width_(width), height_(height), active_(active) {}

  void Paint() {
    const auto& traces = graph_.traces().traces();
    // Trace titles above the plot, one line each, in the trace's colour.
    // Every title is shown; the pane grows to hold them (GraphHeight).
    const std::vector<std::string> titles = DrawnTitles();
    for (size_t i = 0; i < titles.size(); ++i) {
      SetColour(cr_, TraceColour(titles_[i].second));
      ShowText(cr_, plot_left_, top_ + 8.0 + kTitleLine * static_cast<double>(i + 1) - 3.0, titles[i]);
    }
    if (!more_.empty()) {
      cairo_set_source_rgb(cr_, 0.35, 0.35, 0.35);
      ShowText(cr_, plot_left_ + more_left_, top_ + 8.0 + kTitleLine - 3.0, more_);
    }
    PaintLegend();

    PaintSelections();
    PaintAxes();
    cairo_save(cr_);
    cairo_rectangle(cr_, plot_left_, plot_top_, plot_right_ - plot_left_, plot_bottom_ - plot_top_);
    cairo_clip(cr_);
    for (size_t t = 0; t < traces.size(); ++t) PaintTrace(*traces[t], TraceColour(t));
    cairo_restore(cr_);
    // Labels may stand above the plot's top, as the host draws them.
    PaintLabels(traces);
    PaintFrame();
  }

  // The title lines as Paint draws them, each shortened to the plot's width; the
  // title font is selected afterwards.
  std::vector<std::string> DrawnTitles() {
    Measure();
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, kTitleFont);
    const size_t count = graph_.traces().traces().size();
    more_ = count > 1 ? MoreTitles(count - 1) : std::string();
    const std::string gap(kMoreGap);
    const double room = plot_right_ - plot_left_ - (more_.empty() ? 0.0 : TextWidth(cr_, gap + more_));
    std::vector<std::string> lines;
    for (const auto& [line, trace] : titles_) lines.push_back(FitText(cr_, line, room));
    more_left_ = lines.empty() ? 0.0 : TextWidth(cr_, lines[0] + gap);
    return lines;
  }

  // The legend's lines as Paint draws them, each with its trace's index (none for
  // the closing "+N more"); the legend font is selected afterwards.
  std::vector<std::pair<std::string, std::optional<size_t>>> Legend() {
    Measure();
    std::vector<std::pair<std::string, std::optional<size_t>>> entries;
    const auto& traces = graph_.traces().traces();
    if (traces.size() < 2) return entries;
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, kTickFont);
    const auto room = static_cast<size_t>(std::max(2.0, std::floor((plot_bottom_ - plot_top_ - 6.0) / kLegendLine)));
    const size_t shown = traces.size() <= room ? traces.size() : room - 1;
    for (size_t t = 0; t < shown; ++t) {
      entries.emplace_back(FitText(cr_, LegendText(traces[t]->Title(), t), kLegendWidth - 30.0), t);
    }
    if (shown < traces.size()) entries.emplace_back(MoreTitles(traces.size() - shown), std::nullopt);
    return entries;
  }

  std::vector<std::string> LegendLines() {
    std::vector<std::string> lines;
    for (const auto& [text, trace] : Legend()) lines.push_back(text);
    return lines;
  }

  // The labels' boxes as Paint draws them.
  std::vector<LabelBox> LabelBoxes() {
    Measure();
    std::vector<LabelBox> boxes;
    for (const auto& placed : PlaceAllLabels(graph_.traces().traces())) boxes.push_back(placed.Placed());
    return boxes;
  }

 private:
  struct PlacedLabel {
    LabelObject* label;
    double x, y;   // the anchor, in pixels
    LabelBox box;  // where the label would stand at its anchor
    LabelOffset offset;  // how far it is moved, clear of the others
    LabelBox Placed() const {
      return {box.left + offset.right, box.top - offset.up, box.right + offset.right, box.bottom - offset.up};
    }
  };

  void PaintLegend() {
    const auto entries = Legend();
    double y = plot_top_ + 4.0;
    const double left = plot_right_ + 12.0;
    for (const auto& [text, trace] : entries) {
      y += kLegendLine;
      if (trace) {
        SetColour(cr_, TraceColour(*trace));
        cairo_set_line_width(cr_, 2.0);
        cairo_move_to(cr_, left, y - 3.5);
        cairo_line_to(cr_, left + 14.0, y - 3.5);
        cairo_stroke(cr_);
        cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
      } else {
        cairo_set_source_rgb(cr_, 0.35, 0.35, 0.35);
      }
      ShowText(cr_, left + 20.0, y, text);
    }
  }

  // The plot's place in the pane (below the trace titles, left of the legend) and
  // the axes' ranges.
  void Measure() {
    titles_ = TitleLines(graph_);
    const size_t title_lines = std::max<size_t>(titles_.size(), 1);
    plot_left_ = kMarginLeft;
    plot_right_ = width_ - kMarginRight - (graph_.traces().traces().size() > 1 ? kLegendWidth : 0.0);
    plot_top_ = top_ + 8.0 + kTitleLine * static_cast<double>(title_lines) + 6.0;
    plot_bottom_ = top_ + height_ - kMarginBottom;

    x_lo_ = graph_.xAxis().RangeStart();
    x_hi_ = graph_.xAxis().RangeEnd();
    if (!(x_hi_ > x_lo_)) {
      x_lo_ -= 0.5;
      x_hi_ += 0.5;
    }
    y_lo_ = graph_.yAxis().RangeStart();
    y_hi_ = graph_.yAxis().HasFixedRange() ? graph_.yAxis().RangeEnd() : YAxisTop(y_lo_, graph_.yAxis().MaxValue());
    if (!(y_hi_ > y_lo_)) y_hi_ = y_lo_ + 1.0;
  }

  double Px(double x) const { return plot_left_ + (x - x_lo_) / (x_hi_ - x_lo_) * (plot_right_ - plot_left_); }
  double Py(double y) const { return plot_bottom_ - (y - y_lo_) / (y_hi_ - y_lo_) * (plot_bottom_ - plot_top_); }

  void PaintSelections() {
    for (const auto& s : graph_.selections().items()) {
      const double a = std::clamp(Px(s->StartX()), plot_left_, plot_right_);
      const double b = std::clamp(Px(s->EndX()), plot_left_, plot_right_);
      cairo_set_source_rgba(cr_, 0.25, 0.55, 0.95, 0.18);
      cairo_rectangle(cr_, a, plot_top_, std::max(b - a, 1.0), plot_bottom_ - plot_top_);
      cairo_fill(cr_);
      cairo_set_source_rgba(cr_, 0.25, 0.55, 0.95, 0.7);
      cairo_set_line_width(cr_, 0.8);
      for (double x : {a, b}) {
        cairo_move_to(cr_, x, plot_top_);
        cairo_line_to(cr_, x, plot_bottom_);
      }
      cairo_stroke(cr_);
    }
  }

  void PaintAxes() {
    cairo_set_font_size(cr_, kTickFont);
    cairo_set_line_width(cr_, 0.6);
    double step = 1.0;
    for (double t : NiceTicks(x_lo_, x_hi_, 8, step)) {
      const double px = Px(t);
      cairo_set_source_rgb(cr_, 0.88, 0.88, 0.88);
      cairo_move_to(cr_, px, plot_top_);
      cairo_line_to(cr_, px, plot_bottom_);
      cairo_stroke(cr_);
      cairo_set_source_rgb(cr_, 0.2, 0.2, 0.2);
      cairo_move_to(cr_, px, plot_bottom_);
      cairo_line_to(cr_, px, plot_bottom_ + 4.0);
      cairo_stroke(cr_);
      const std::string text = TickText(t, step);
      ShowText(cr_, px - TextWidth(cr_, text) / 2.0, plot_bottom_ + 14.0, text);
    }
    for (double t : NiceTicks(y_lo_, y_hi_, 5, step)) {
      const double py = Py(t);
      cairo_set_source_rgb(cr_, 0.88, 0.88, 0.88);
      cairo_move_to(cr_, plot_left_, py);
      cairo_line_to(cr_, plot_right_, py);
      cairo_stroke(cr_);
      cairo_set_source_rgb(cr_, 0.2, 0.2, 0.2);
      cairo_move_to(cr_, plot_left_ - 4.0, py);
      cairo_line_to(cr_, plot_left_, py);
      cairo_stroke(cr_);
      const std::string text = std::fabs(y_hi_) >= 1e5 ? Format(t, "0.0e+0") : TickText(t, step);
      ShowText(cr_, plot_left_ - 7.0 - TextWidth(cr_, text), py + 3.5, text);
    }
    cairo_set_font_size(cr_, kTitleFont);
    cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
    const std::string x_title = graph_.xAxis().TitleText1();
    ShowText(cr_, (plot_left_ + plot_right_) / 2.0 - TextWidth(cr_, x_title) / 2.0, plot_bottom_ + 31.0, x_title);
    const std::string y_title = graph_.yAxis().TitleText1();
    cairo_save(cr_);
    cairo_move_to(cr_, 16.0, (plot_top_ + plot_bottom_) / 2.0 + TextWidth(cr_, y_title) / 2.0);
    cairo_rotate(cr_, -M_PI / 2.0);
    cairo_show_text(cr_, y_title.c_str());
    cairo_restore(cr_);
  }

  void PaintTrace(Trace& trace, const Rgb& colour) {
    if (!trace.DataObject()) return;
    SpectrumData& data = *trace.DataObject();
    const PointSeries points = PointsOf(data);
    if (points.Empty()) return;
    SetColour(cr_, colour);
    cairo_set_line_width(cr_, kTraceLineWidth);
    const bool sticks = DrawnAsSticks(data);
    const auto& xs = points.xs();
    const auto& ys = points.ys();
    if (sticks) {
      for (size_t i = 0; i < xs.size(); ++i) {
        if (xs[i] < x_lo_ || xs[i] > x_hi_) continue;
        cairo_move_to(cr_, Px(xs[i]), Py(std::max(0.0, y_lo_)));
        cairo_line_to(cr_, Px(xs[i]), Py(ys[i]));
      }
    } else {
      bool started = false;
      for (size_t i = 0; i < xs.size(); ++i) {
        const double px = Px(xs[i]);
        const double py = Py(ys[i]);
        if (!started) {
          cairo_move_to(cr_, px, py);
          started = true;
        } else {
          cairo_line_to(cr_, px, py);
        }
      }
    }
    cairo_stroke(cr_);
    PaintPeaks(trace, points, colour);
    if (trace.DisplayMode() == kPointsDisplayMode) {
      for (size_t i = 0; i < xs.size(); ++i) {
        if (xs[i] < x_lo_ || xs[i] > x_hi_) continue;
        cairo_arc(cr_, Px(xs[i]), Py(ys[i]), kTracePointRadius, 0, 2 * M_PI);
        cairo_fill(cr_);
      }
    }
    // Markers: dashed verticals over the whole plot.
    cairo_save(cr_);
    cairo_set_dash(cr_, kMarkers.dash.data(), static_cast<int>(kMarkers.dash.size()), 0);
    cairo_set_line_width(cr_, kMarkers.width);
    SetColour(cr_, colour, kMarkers.alpha);
    for (double x : trace.markers().markers()) {
      cairo_move_to(cr_, Px(x), plot_top_);
      cairo_line_to(cr_, Px(x), plot_bottom_);
    }
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }

  // The peaks the trace shows (ShownPeaks): each peak's area above its baseline
  // shaded, the baseline drawn, the apex marked (the drawing rules' found peaks).
  void PaintPeaks(Trace& trace, const PointSeries& points, const Rgb& colour) {
    const PeakMarkRules& rules = kPeakMarks;
    const auto& xs = points.xs();
    const auto& ys = points.ys();
    cairo_save(cr_);
    for (const ShownPeak& peak : ShownPeaks(trace)) {
      cairo_move_to(cr_, Px(peak.startX), Py(peak.baselineStart));
      for (size_t i = peak.start; i <= peak.end && i < xs.size(); ++i) cairo_line_to(cr_, Px(xs[i]), Py(ys[i]));
      cairo_line_to(cr_, Px(peak.endX), Py(peak.baselineEnd));
      cairo_close_path(cr_);
      SetColour(cr_, colour, rules.area_alpha);
      cairo_fill(cr_);

      cairo_set_line_width(cr_, rules.baseline_width);
      SetColour(cr_, rules.colour);
      cairo_move_to(cr_, Px(peak.startX), Py(peak.baselineStart));
      cairo_line_to(cr_, Px(peak.endX), Py(peak.baselineEnd));
      cairo_stroke(cr_);

      const double apex_x = Px(peak.apexX);
      const double tip = Py(peak.apexY) - rules.apex_gap;
      cairo_move_to(cr_, apex_x, tip);
      cairo_line_to(cr_, apex_x - rules.apex_half_width, tip - rules.apex_height);
      cairo_line_to(cr_, apex_x + rules.apex_half_width, tip - rules.apex_height);
      cairo_close_path(cr_);
      cairo_fill(cr_);
    }
    cairo_restore(cr_);
  }

  // The labels of all traces. A label that would cover another is moved up just
  // clear of it, and a thin leader joins it to the point it belongs to, so stacked
  // labels (three values at one small peak) stay readable.
  std::vector<PlacedLabel> PlaceAllLabels(const std::vector<std::shared_ptr<Trace>>& traces) {
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, kTickFont);
    std::vector<PlacedLabel> labels;
    std::vector<LabelBox> boxes;
    for (const auto& trace : traces) {
      for (const auto& label : trace->labels().labels()) {
        const double px = Px(label->X());
        const double py = std::max(Py(label->Y()), top_ + kLabelPlacement.anchor_top);
        if (px < plot_left_ - 1.0 || px > plot_right_ + 1.0) continue;
        const LabelBox box = LabelBoxAt(px, py, TextWidth(cr_, label->Text()), kTickFont, label->Orientation());
        labels.push_back({label.get(), px, py, box, {}});
        boxes.push_back(box);
      }
    }
    const std::vector<LabelOffset> offsets = PlaceLabels(boxes, LabelArea(top_, width_, height_));
    for (size_t i = 0; i < labels.size(); ++i) labels[i].offset = offsets[i];
    return labels;
  }

  void PaintLabels(const std::vector<std::shared_ptr<Trace>>& traces) {
    for (const PlacedLabel& placed : PlaceAllLabels(traces)) {
      const LabelOffset& offset = placed.offset;
      if (offset.up != 0.0 || offset.right != 0.0) {
        // The leader runs from the anchor to the nearest point of the moved label.
        const LabelBox box = placed.Placed();
        cairo_save(cr_);
        cairo_set_line_width(cr_, kLabelPlacement.leader_width);
        SetColour(cr_, kLabelPlacement.leader_colour, kLabelPlacement.leader_alpha);
        cairo_move_to(cr_, placed.x, placed.y);
        cairo_line_to(cr_, std::clamp(placed.x, box.left, box.right), std::clamp(placed.y, box.top, box.bottom));
        cairo_stroke(cr_);
        cairo_arc(cr_, placed.x, placed.y, kLabelPlacement.leader_dot, 0, 2 * M_PI);
        cairo_fill(cr_);
        cairo_restore(cr_);
      }
      LabelObject& label = *placed.label;
      cairo_save(cr_);
      cairo_translate(cr_, placed.x + offset.right, placed.y - offset.up);
      double left = -TextWidth(cr_, label.Text()) / 2.0;
      if (label.Orientation() == 1) {
        cairo_rotate(cr_, -M_PI / 2.0);
        left = 0.0;
      }
      const double width = TextWidth(cr_, label.Text());
      const double baseline = label.Orientation() == 1 ? 3.5 : 0.0;
      // A light backing keeps the text readable where it crosses a trace.
      cairo_set_source_rgba(cr_, 1.0, 1.0, 1.0, 0.75);
      cairo_rectangle(cr_, left - 1.5, baseline - kTickFont + 1.0, width + 3.0, kTickFont + 2.0);
      cairo_fill(cr_);
      cairo_set_source_rgb(cr_, 0.05, 0.05, 0.05);
      cairo_move_to(cr_, left, baseline);
      cairo_show_text(cr_, label.Text().c_str());
      cairo_restore(cr_);
    }
  }

  void PaintFrame() {
    cairo_set_line_width(cr_, 1.0);
    cairo_set_source_rgb(cr_, 0.3, 0.3, 0.3);
    cairo_rectangle(cr_, plot_left_, plot_top_, plot_right_ - plot_left_, plot_bottom_ - plot_top_);
    cairo_stroke(cr_);
    cairo_set_line_width(cr_, active_ ? 2.0 : 0.8);
    cairo_set_source_rgb(cr_, active_ ? 0.1 : 0.7, active_ ? 0.1 : 0.7, active_ ? 0.1 : 0.7);
    cairo_rectangle(cr_, 1.0, top_ + 1.0, width_ - 2.0, height_ - 2.0);
    cairo_stroke(cr_);
  }

  cairo_t* cr_;
  Graph& graph_;
  double top_, width_, height_;
  bool active_;
  double plot_left_ = 0, plot_right_ = 0, plot_top_ = 0, plot_bottom_ = 0;
  double x_lo_ = 0, x_hi_ = 1, y_lo_ = 0, y_hi_ = 1;
  std::vector<std::pair<std::string, size_t>> titles_;
  std::string more_;        // "+N more" after the first title, for a pane of several traces
  double more_left_ = 0.0;  // where it stands, from the plot's left
};

std::vector<std::string> TextLines(const TextPaneObject& pane) {
  std::vector<std::string> lines;
  std::istringstream in(pane.text());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.empty()) lines.emplace_back();
  return LayOutTabbedLines(lines, pane.tabStops());
}

double TextPaneHeight(const TextPaneObject& pane, const RenderOptions& options) {
  return 16.0 + options.text_line_height * static_cast<double>(TextLines(pane).size());
}

void PaintTextPane(cairo_t* cr, const TextPaneObject& pane, double top, double width, double height,
                   bool active, const RenderOptions& options) {
  cairo_set_source_rgb(cr, 0.985, 0.985, 0.97);
  cairo_rectangle(cr, 0, top, width, height);
  cairo_fill(cr);
  cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10.5);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
  double y = top + 8.0 + options.text_line_height - 3.0;
  for (const auto& line : TextLines(pane)) {
    ShowText(cr, 10.0, y, line);
    y += options.text_line_height;
  }
  cairo_set_line_width(cr, active ? 2.0 : 0.8);
  const double grey = active ? 0.1 : 0.7;
  cairo_set_source_rgb(cr, grey, grey, grey);
  cairo_rectangle(cr, 1.0, top + 1.0, width - 2.0, height - 2.0);
  cairo_stroke(cr);
}

struct Layout {
  Ref<Object> pane;
  double height;
  bool active;
};

using Painter = std::function<void(cairo_t*)>;

// cairo and fontconfig keep font caches for the life of the process. They are freed
// at exit, so a leak checker sees only real leaks of ours.
void ReleaseFontCachesAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] {
      cairo_debug_reset_static_data();
      FcFini();
    });
  });
}

[[noreturn]] void CannotWrite(const std::filesystem::path& path, const std::string& reason) {
  throw Error::PathFileAccess(ErrorKind::kCannotWrite,
                              "the picture '" + path.string() + "' cannot be written (" + reason + ").", path.string());
}

}  // namespace

void WritePicture(const std::filesystem::path& path, double width, double height,
                  const std::function<void(cairo_t*)>& paint) {
  const auto format = PictureFormatOf(path);
  // A PNG is one image in memory, and cairo makes none wider or taller than this.
  constexpr double kLargestPng = 32767.0;
  const auto pixels = [](double v) { return std::to_string(static_cast<long long>(std::ceil(v))); };
  if (!(width >= 1.0 && height >= 1.0)) {
    throw Error(err::kInvalidCall, "Cannot draw '" + path.string() + "': a picture needs a width and height of 1 or more",
                path.string());
  }
  if (format == PictureFormat::kPng && (width > kLargestPng || height > kLargestPng)) {
    throw Error(err::kInvalidCall, "Cannot draw '" + path.string() + "': a PNG of " + pixels(width) + " x " +
                                       pixels(height) + " pixels is too large (at most " + pixels(kLargestPng) +
                                       " a side; an SVG has no such limit)",
                path.string());
  }
  ReleaseFontCachesAtExit();
  auto temp = path;
  temp += ".part";
  // cairo says only that a write failed; opening the file first tells the user why
  // (a missing folder, a read-only one) before any drawing is done.
  if (std::FILE* probe = std::fopen(temp.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    CannotWrite(path, std::strerror(errno));
  }
  // The host's rule for writes, which root's open above does not keep: no picture in
  // a read-only folder or over a read-only file, a data file or a run.
  try {
    CheckWrite({path.string(), FileKind::kOther, IfExists::kReplace, {}});
  } catch (const Error&) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw;
  }
  errno = 0;
  cairo_surface_t* surface = nullptr;
  if (format == PictureFormat::kSvg) {
    surface = cairo_svg_surface_create(temp.c_str(), width, height);
  } else {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)),
                                         static_cast<int>(std::ceil(height)));
  }
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_owner(surface, cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface), cairo_destroy);
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  paint(cr.get());
  cr.reset();
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  if (format == PictureFormat::kPng) {
    status = cairo_surface_write_to_png(surface, temp.c_str());
  } else {
    cairo_surface_finish(surface);
    status = cairo_surface_status(surface);
  }
  const int write_errno = errno;
  surface_owner.reset();
  std::error_code ec;
  if (status != CAIRO_STATUS_SUCCESS) {
    std::filesystem::remove(temp, ec);
    CannotWrite(path, write_errno != 0 ? std::strerror(write_errno) : cairo_status_to_string(status));
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    const std::string reason = ec.message();
    std::filesystem::remove(temp, ec);
    CannotWrite(path, reason);
  }
}

PictureFormat PictureFormatOf(const std::filesystem::path& path) {
  const std::string ext = ToLowerAscii(path.extension().string());
  if (ext == ".svg") return PictureFormat::kSvg;
  if (ext == ".png") return PictureFormat::kPng;
  throw Error(err::kInvalidCall, "Cannot draw '" + path.string() + "': a picture is written as .png or .svg, not as '" +
                                     path.extension().string() + "'", path.string());
}

void RenderDocument(Document& document, const std::filesystem::path& path, const RenderOptions& options) {
  std::vector<Layout> layout;
  double height = 0.0;
  const auto active = document.ActivePaneIndex();
  for (size_t i = 0; i < document.panes().size(); ++i) {
    const auto& pane = document.panes()[i];
    double h = options.graph_height;
    if (auto* text = dynamic_cast<TextPaneObject*>(pane.get())) h = TextPaneHeight(*text, options);
    if (auto* graph = dynamic_cast<Graph*>(pane.get())) h = GraphHeight(*graph, options.graph_height);
    layout.push_back({pane, h, active && *active == i});
    height += h;
  }
  if (layout.empty()) height = 40.0;
  WritePicture(path, options.width, height, [&](cairo_t* cr) {
    double top = 0.0;
    for (const auto& item : layout) {
      if (auto* graph = dynamic_cast<Graph*>(item.pane.get())) {
        GraphPainter(cr, *graph, top, options.width, item.height, item.active).Paint();
      } else if (auto* text = dynamic_cast<TextPaneObject*>(item.pane.get())) {
        PaintTextPane(cr, *text, top, options.width, item.height, item.active, options);
      }
      top += item.height;
    }
  });
}

namespace {

// What `measure` finds in the graph as it would be drawn, on a scratch surface.
template <typename Result>
Result MeasureGraph(Graph& graph, const RenderOptions& options, Result (GraphPainter::*measure)()) {
  ReleaseFontCachesAtExit();
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  GraphPainter painter(cr.get(), graph, 0.0, options.width, options.graph_height, false);
  return (painter.*measure)();
}

}  // namespace

std::vector<LabelBox> LabelBoxes(Graph& graph, const RenderOptions& options) {
  return MeasureGraph(graph, options, &GraphPainter::LabelBoxes);
}

std::vector<std::string> DrawnTitleLines(Graph& graph, const RenderOptions& options) {
  return MeasureGraph(graph, options, &GraphPainter::DrawnTitles);
}

std::string DrawnTitleMore(Graph& graph, const RenderOptions&) {
  const size_t count = graph.traces().traces().size();
  return count > 1 ? MoreTitles(count - 1) : std::string();
}

std::vector<std::string> DrawnLegendLines(Graph& graph, const RenderOptions& options) {
  return MeasureGraph(graph, options, &GraphPainter::LegendLines);
}

void RenderGraph(Graph& graph, const std::filesystem::path& path, const RenderOptions& options) {
  const double height = GraphHeight(graph, options.graph_height);
  WritePicture(path, options.width, height, [&](cairo_t* cr) {
    GraphPainter(cr, graph, 0.0, options.width, height, false).Paint();
  });
}

}  // namespace velmora::host
