/*
 * Turns the shared drawing constants (trace palette, label placement, peak marks, title text
 * forms, y headroom) into the small values the renderer asks for, and gathers the same constants
 * into one JSON object by way of the same helpers. Colours leave as hex or rgba strings built from
 * Channel, and the stick kinds are found by asking DrawnAsSticks itself.
 */
#include "velmora/host/render/drawing_rules.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velmora/framework/host/explore.h"
#include "velmora/host/explore/workspace_json.h"

namespace velmora::host {
namespace {

// A colour channel 0..1 as a byte 0..255.
long Channel(double v) { return std::lround(std::clamp(v, 0.0, 1.0) * 255.0); }

// The text rule `form` with its one `{key}` replaced by n.
std::string Filled(std::string_view form, std::string_view key, size_t n) {
  // Only the first occurrence of `key` is replaced; any later one stays as written.
  std::string text(form);
  text.replace(text.find(key), key.size(), std::to_string(n));
  return text;
}

}  // namespace

// The palette repeats: with P colours, trace P gets the colour of trace 0.
const Rgb& TraceColour(size_t trace) { return kTracePalette[trace % kTracePalette.size()]; }

std::string HexColour(const Rgb& colour) {
  // Each channel is clamped, then rounded, so 0.5 gives lround(127.5) = 128, written "80".
  return fmt::format("#{:02x}{:02x}{:02x}", Channel(colour.r), Channel(colour.g), Channel(colour.b));
}

// Only a centroid flag of exactly 1 draws sticks, and never for a chromatogram.
bool DrawnAsSticks(std::string_view kind, int centroid) { return centroid == 1 && kind != "chromatogram"; }

bool DrawnAsSticks(SpectrumData& data) { return DrawnAsSticks(DataKind(data), data.CentroidFlag()); }

// Splits on '\n' and drops every '\r', so "a\r\nb\n" gives "a", "b", "". Tabs become blanks. There
// is always at least one line, even for an empty title.
std::vector<std::string> TitleTextLines(const std::string& title) {
  std::vector<std::string> lines;
  std::string line;
  for (const char ch : title) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += ch == '\t' ? ' ' : ch;
    }
  }
  lines.push_back(line);
  return lines;
}

// Skips blank leading lines; returns empty only when every line is empty.
std::string FirstTitleLine(const std::string& title) {
  for (const auto& line : TitleTextLines(title)) {
    if (!line.empty()) return line;
  }
  return std::string();
}

std::string MoreTitles(size_t more) { return Filled(kMoreTitles, "{n}", more); }

// Raises the top above the highest value by kYHeadroom of the drawn span; with bottom 0 and
// highest 100 the top is 100 * (1 + kYHeadroom).
double YAxisTop(double bottom, double highest) { return bottom + (highest - bottom) * (1.0 + kYHeadroom); }

std::string LegendText(const std::string& title, size_t trace) {
  std::string text = FirstTitleLine(title);
  // Untitled traces are numbered from 1, so trace index 0 fills "{k}" with 1.
  return text.empty() ? Filled(kUntitledTrace, "{k}", trace + 1) : text;
}

LabelBox LabelBoxAt(double x, double y, double text_width, double font_size, int orientation, double scale) {
  const LabelPlacementRules& r = kLabelPlacement;
  // Orientation 1 is text read upwards: the box rises from y by the text's width. Otherwise the
  // box is centred on x and stands above y.
  if (orientation == 1) {
    return {x - font_size + r.upright_left_less_font * scale, y - text_width - r.upright_pad * scale,
            x + r.upright_right * scale, y + r.upright_pad * scale};
  }
  return {x - text_width / 2.0 - r.pad * scale, y - font_size + r.above_less_font * scale,
          x + text_width / 2.0 + r.pad * scale, y + r.below * scale};
}

LabelBox LabelArea(double top, double width, double height) {
  const double margin = kLabelPlacement.area_margin;
  // The margin is kept on the left, right and top only; the bottom is the pane's own edge.
  return {margin, top + margin, width - margin, top + height};
}

nlohmann::json DrawingRulesJson() {
  const LabelPlacementRules& r = kLabelPlacement;
  nlohmann::json palette = nlohmann::json::array();
  for (const Rgb& colour : kTracePalette) palette.push_back(HexColour(colour));
  nlohmann::json directions = nlohmann::json::array();
  for (const LabelDirection d : r.directions) {
    directions.push_back(d == LabelDirection::kUp ? "up" : d == LabelDirection::kRight ? "right" : "left");
  }
  nlohmann::json stick_kinds = nlohmann::json::array();
  // Asking the rule with centroid 1, rather than listing kinds here, keeps the JSON in step with
  // DrawnAsSticks.
  for (const char* kind : {"spectrum", "points", "chromatogram"}) {
    if (DrawnAsSticks(kind, 1)) stick_kinds.push_back(kind);
  }
  const auto rgba = [](const Rgb& c, double alpha) {
    return fmt::format("rgba({},{},{},{:g})", Channel(c.r), Channel(c.g), Channel(c.b), alpha);
  };
  const PeakMarkRules& p = kPeakMarks;
  return {
      {"palette", palette},
      {"traces", {{"lineWidth", kTraceLineWidth}, {"pointRadius", kTracePointRadius},
                  {"pointsDisplayMode", kPointsDisplayMode}}},
      {"sticks", {{"centroid", 1}, {"kinds", stick_kinds}}},
      {"yHeadroom", kYHeadroom},
      {"markers", {{"width", kMarkers.width}, {"dash", kMarkers.dash}, {"alpha", kMarkers.alpha}}},
      {"peaks", {{"areaAlpha", p.area_alpha}, {"baselineWidth", p.baseline_width}, {"colour", rgba(p.colour, 1.0)},
                 {"apex", {{"gap", p.apex_gap}, {"height", p.apex_height}, {"halfWidth", p.apex_half_width}}}}},
      {"legend", {{"untitled", std::string(kUntitledTrace)}}},
      {"stickLabels", {{"most", kStickLabelsMost}, {"candidates", kStickLabelCandidates},
                       {"decimals", kStickLabelDecimals}}},
      {"titles",
       {{"mostLines", kMostTitleLines}, {"moreGap", std::string(kMoreGap)}, {"more", std::string(kMoreTitles)}}},
      {"labels",
       {{"anchorTop", r.anchor_top},
        {"areaMargin", r.area_margin},
        {"gap", r.gap},
        {"directions", directions},
        {"box", {{"pad", r.pad}, {"aboveLessFont", r.above_less_font}, {"below", r.below},
                 {"uprightLeftLessFont", r.upright_left_less_font}, {"uprightRight", r.upright_right},
                 {"uprightPad", r.upright_pad}}},
        {"leader", {{"width", r.leader_width}, {"dot", r.leader_dot},
                    {"colour", rgba(r.leader_colour, r.leader_alpha)}}}}},
  };
}

}  // namespace velmora::host
