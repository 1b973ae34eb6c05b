#pragma once
// The rules a graph pane is drawn by, stated once. The pictures (RenderGraph,
// RenderDocument) follow them, and the web server hands them to the page as JSON
// (`GET /api/drawing-rules`, DrawingRulesJson), whose charts follow the same
// numbers: the palette in drawing order, which data are sticks, how many sticks have
// their m/z written, the y axis's headroom, how markers and found peaks are drawn,
// how a pane's title and legend read, and where labels stand.
//
// What runs on both sides (label placement, on every zoom of the page) is checked by
// one table of cases, host/render/tests/label_placement_cases.json, which the C++
// tests and the browser tests both read; the trace rules (sticks or lines, colours,
// found peaks, the y axis's headroom) likewise by host/render/tests/trace_drawing_cases.json.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora/host/render/layout.h"

namespace velmora {
class SpectrumData;
}

namespace velmora::host {

struct Rgb {
  double r, g, b;  // 0..1
};

// ---- traces ---------------------------------------------------------------------

// Trace colours in drawing order: dark enough to read on white, apart enough to tell.
// Every trace of a pane is drawn, trace k (from 0) in kTracePalette[k % 8].
inline constexpr std::array<Rgb, 8> kTracePalette = {{{0.00, 0.27, 0.68},
                                                      {0.80, 0.15, 0.10},
                                                      {0.10, 0.55, 0.20},
                                                      {0.55, 0.25, 0.65},
                                                      {0.85, 0.50, 0.00},
                                                      {0.00, 0.55, 0.60},
                                                      {0.45, 0.35, 0.20},
                                                      {0.90, 0.30, 0.60}}};
const Rgb& TraceColour(size_t trace);
// "#0045ad": the colour as the page writes it (each channel rounded to 0..255).
std::string HexColour(const Rgb& colour);

inline constexpr double kTraceLineWidth = 1.1;  // pixels
inline constexpr double kTracePointRadius = 1.8;
// A trace whose DisplayMode is this has its points marked as well.
inline constexpr int16_t kPointsDisplayMode = 1;

// Centroided data (CentroidFlag 1) are sticks, each point an intensity of its own,
// whatever their kind ("spectrum", or a plain point list a script made, "points"),
// except chromatograms, whose points are a time course and always a line.
// `kind` is the data's kind as the pane JSON names it (DataKind).
bool DrawnAsSticks(std::string_view kind, int centroid);
bool DrawnAsSticks(SpectrumData& data);

// The m/z written on sticks: of the most intense sticks shown (at most
// kStickLabelCandidates of them, highest first), the first kStickLabelsMost that
// cover no m/z written before, with kStickLabelDecimals decimals.
inline constexpr size_t kStickLabelsMost = 10;
inline constexpr size_t kStickLabelCandidates = 40;
inline constexpr int kStickLabelDecimals = 4;

// ---- the y axis and markers ----------------------------------------------------

// Unless the user fixed it, the y axis runs from the lowest point shown (0 when none
// is below it) to the highest shown and kYHeadroom of that span more, so the highest
// point's label and peak mark have room above it.
inline constexpr double kYHeadroom = 0.12;
double YAxisTop(double bottom, double highest);

// A marker is a dashed vertical over the whole plot in its trace's colour, this opaque.
struct MarkerRules {
  double width = 1.0;
  std::array<double, 2> dash = {4.0, 3.0};  // drawn, then blank
  double alpha = 0.8;
};
inline constexpr MarkerRules kMarkers{};

// ---- found peaks ----------------------------------------------------------------

// A trace with its peak display on shows the peaks the host finds in it (ShownPeaks):
// each peak's area above its baseline shaded in the trace's colour, the baseline
// drawn, and the apex marked by a small triangle pointing down at it, the baseline
// and the mark in `colour`.
struct PeakMarkRules {
  double area_alpha = 0.18;
  double baseline_width = 1.0;
  Rgb colour{0.35, 0.35, 0.35};
  double apex_gap = 3.0;         // from the apex up to the triangle's tip
  double apex_height = 6.0;      // from its tip up to its top side
  double apex_half_width = 3.5;  // half its top side
};
inline constexpr PeakMarkRules kPeakMarks{};

// ---- titles ---------------------------------------------------------------------

// A pane of one trace shows its title's lines that say something, at most
// kMostTitleLines of them; a pane of several shows the first trace's first such line
// and then, kMoreGap after it, MoreTitles(count - 1) ("+75 more"); its legend lists
// the traces. A legend too long for its room ends with MoreTitles of the rest.
inline constexpr size_t kMostTitleLines = 4;
inline constexpr std::string_view kMoreGap = "  ";
inline constexpr std::string_view kMoreTitles = "+{n} more";  // {n}: how many more
std::vector<std::string> TitleTextLines(const std::string& title);  // CR dropped, tabs as blanks
std::string FirstTitleLine(const std::string& title);                 // "" when none says anything
std::string MoreTitles(size_t more);                                  // "+N more"

// A legend line reads its trace's first title line that says something; a trace
// without one reads kUntitledTrace, so that each line still names its trace.
inline constexpr std::string_view kUntitledTrace = "Trace {k}";  // {k}: the trace's number, from 1
std::string LegendText(const std::string& title, size_t trace);  // `trace` from 0

// ---- labels ---------------------------------------------------------------------

// Where a label stands before PlaceLabels moves it, and how it is moved. Lengths are
// in pixels of the drawing (the page multiplies them by its device pixel ratio).
struct LabelPlacementRules {
  // An anchor above the drawing's top is drawn this far below it.
  double anchor_top = 4.0;
  // A label is moved only to places inside the drawing less this margin (its top,
  // left and right; a label may reach below the plot). One that crosses the left or
  // right margin at its anchor first steps inside; only one wider than the drawing,
  // or above its top, stays across it.
  double area_margin = 2.0;
  // The room a moved label keeps from the label it clears.
  double gap = 1.0;
  // The directions a label in the way of one placed before is moved, in order, each
  // tried until it ends clear or leaves the area.
  std::array<LabelDirection, 3> directions = {LabelDirection::kUp, LabelDirection::kRight, LabelDirection::kLeft};
  // The box of a label at anchor (x, y) of text `width` in a font of `size`: across,
  // centred on x with its baseline at y; upright (Orientation 1), read upwards from y.
  double pad = 1.5;              // across: blank left and right of the text
  double above_less_font = 1.0;  // across: the top is size - this above the baseline
  double below = 3.0;            // across: below the baseline
  double upright_left_less_font = 4.5;  // upright: left edge at x - size + this
  double upright_right = 6.0;           // upright: right edge at x + this
  double upright_pad = 1.5;             // upright: beyond the text's ends
  // A leader (a thin line to the nearest point of the label, and a dot at the anchor)
  // is drawn to each label that was moved, and to no other.
  double leader_width = 0.6;
  double leader_dot = 1.4;
  Rgb leader_colour{0.35, 0.35, 0.35};
  double leader_alpha = 0.9;
};
inline constexpr LabelPlacementRules kLabelPlacement{};

// `scale`: device pixels a pixel of the rules (the page's devicePixelRatio); `x`, `y`,
// `text_width` and `font_size` are in device pixels already.
LabelBox LabelBoxAt(double x, double y, double text_width, double font_size, int orientation, double scale = 1.0);
// The labels' area for PlaceLabels in a drawing of `width` x `height` pixels whose
// top is at `top`.
LabelBox LabelArea(double top, double width, double height);

// ---- for the page ---------------------------------------------------------------

// All of the above as the page reads it (docs/web.md, "Drawing rules").
nlohmann::json DrawingRulesJson();

}  // namespace velmora::host
