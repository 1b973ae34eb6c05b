// The heat map of a table of values (RenderHeatMap, render.h).
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "picture_file.h"
#include "velmora/host/render/drawing_rules.h"
#include "velmora/host/render/render.h"

namespace velmora::host {
namespace {

constexpr double kLabelFont = 10.0;
constexpr double kTitleFont = 13.0;
constexpr double kMargin = 10.0;
constexpr double kScaleWidth = 18.0;

// Dark blue, blue, teal, green, yellow: light rises with the value, so the order of
// the colours reads the same in grey, and the low end stays far from white.
Rgb Colour(double fraction) {
  // Five evenly spaced stops: fraction 0 is the first, 1 the last.
  static constexpr std::array<Rgb, 5> kStops{{{0.267, 0.005, 0.329},
                                              {0.231, 0.322, 0.545},
                                              {0.129, 0.569, 0.549},
                                              {0.369, 0.788, 0.384},
                                              {0.992, 0.906, 0.145}}};
  // Fraction 0.6 becomes 2.4, so low is 2 and t is 0.4 between stops 2 and 3.
  fraction = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(kStops.size() - 1);
  // The min keeps fraction 1.0 (position 4) on the last pair with t = 1, so it never reads past
  // the table.
  const auto low = std::min(static_cast<size_t>(fraction), kStops.size() - 2);
  const double t = fraction - static_cast<double>(low);
  const Rgb& a = kStops[low];
  const Rgb& b = kStops[low + 1];
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Every n-th label, so that labels `spacing` apart stand at least `needed` apart.
size_t LabelStep(double spacing, double needed) {
  if (spacing >= needed) return 1;
  // Spacing 3 with 11 needed gives ceil(3.67) = 4, so every 4th label is shown. The max keeps a
  // zero spacing from dividing by zero.
  return static_cast<size_t>(std::ceil(needed / std::max(spacing, 1e-9)));
}

std::string Decade(int exponent) { return fmt::format("1e{}", exponent); }

}  // namespace

HeatMapLayout LayOutHeatMap(const HeatMap& map) {
  HeatMapLayout layout;
  const size_t rows = map.values.size();
  // Columns are the most of the column labels and the longest row, so a short row or a missing
  // label still gets a column.
  size_t columns = map.column_labels.size();
  for (const auto& row : map.values) columns = std::max(columns, row.size());

  double lowest = 0.0;
  double highest = 0.0;
  for (const auto& row : map.values) {
    for (const double v : row) {
      // The !(v > 0) form also rejects NaN; isfinite rejects infinities. Such cells stay out of
      // the scale.
      if (!(v > 0.0) || !std::isfinite(v)) continue;
      // Zero marks "none found yet", since every accepted value is above 0.
      lowest = lowest > 0.0 ? std::min(lowest, v) : v;
      highest = std::max(highest, v);
    }
  }
  double log_low = lowest > 0.0 ? std::log10(lowest) : 0.0;
  double log_high = highest > 0.0 ? std::log10(highest) : 1.0;
  // With one distinct value, or several equal ones, the span is widened by half a decade each
  // side, so the mappings below never divide by zero. The value then sits at fraction 0.5, the
  // middle stop.
  if (log_high - log_low < 1e-9) {
    log_low -= 0.5;
    log_high += 0.5;
  }

  // Sizes from the text they hold, measured on a scratch surface.
  cairo_surface_t* scratch_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* scratch = cairo_create(scratch_surface);
  cairo_select_font_face(scratch, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(scratch, kLabelFont);
  double row_label_width = 0.0;
  // The row label column is as wide as the widest row label or the heading above it.
  for (const auto& label : map.row_labels) row_label_width = std::max(row_label_width, TextWidth(scratch, label));
  row_label_width = std::max(row_label_width, TextWidth(scratch, map.row_heading));
  double column_label_height = 0.0;
  for (const auto& label : map.column_labels) {
    column_label_height = std::max(column_label_height, TextWidth(scratch, label));
  }
  // Column labels longer than this are cut off by the clip when drawn.
  column_label_height = std::min(column_label_height, 220.0);
  // Room for a tick label, measured on a sample exponent.
  const double scale_label_width = TextWidth(scratch, "1e-10") + 6.0;
  cairo_set_font_size(scratch, kTitleFont);
  const double title_width = TextWidth(scratch, map.title);
  cairo_destroy(scratch);
  cairo_surface_destroy(scratch_surface);

  // Cell width is 720 / columns within 12..48: 10 columns give 48, 100 give 12. Height is 900 /
  // rows within 2..16, so 300 rows give 3.
  const double cell_width = std::clamp(720.0 / static_cast<double>(std::max<size_t>(columns, 1)), 12.0, 48.0);
  const double cell_height = std::clamp(900.0 / static_cast<double>(std::max<size_t>(rows, 1)), 2.0, 16.0);
  const double grid_left = kMargin + row_label_width + 8.0;
  // 26 pixels hold the title band above the column labels.
  const double grid_top = kMargin + 26.0 + column_label_height + 8.0;
  const double grid_width = cell_width * static_cast<double>(columns);
  // Even with no rows the grid keeps 40 pixels, where the "nothing found" text is drawn.
  const double grid_height = std::max(cell_height * static_cast<double>(rows), 40.0);
  const double scale_left = grid_left + grid_width + 24.0;
  const double scale_area = std::max(kScaleWidth + scale_label_width, 140.0);  // the caption wraps in it
  // A title wider than the grid and scale widens the picture.
  const double width = std::max(scale_left + scale_area + kMargin, title_width + 2 * kMargin);
  const double scale_height = std::clamp(grid_height, 120.0, 400.0);
  // The 40 pixels below the scale hold the caption, whose first line sits 16 pixels under it.
  const double height = grid_top + std::max(grid_height, scale_height + 40.0) + kMargin;

  layout.width = std::ceil(width);
  layout.height = std::ceil(height);
  layout.grid_left = grid_left;
  layout.grid_top = grid_top;
  layout.cell_width = cell_width;
  layout.cell_height = cell_height;
  layout.rows = rows;
  layout.columns = columns;
  layout.log_low = log_low;
  layout.log_high = log_high;
  layout.lowest = lowest;
  layout.highest = highest;
  layout.column_label_height = column_label_height;
  layout.scale_left = scale_left;
  layout.scale_height = scale_height;
  return layout;
}

void RenderHeatMap(const HeatMap& map, const std::filesystem::path& path) {
  const HeatMapLayout layout = LayOutHeatMap(map);
  const double grid_width = layout.cell_width * static_cast<double>(layout.columns);
  WritePicture(path, layout.width, layout.height, [&](cairo_t* cr) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_font_size(cr, kTitleFont);
    cairo_move_to(cr, kMargin, kMargin + kTitleFont);
    cairo_show_text(cr, map.title.c_str());

    cairo_set_font_size(cr, kLabelFont);
    // An empty table still draws its title and frame, with this message in the grid.
    if (layout.rows == 0) {
      cairo_move_to(cr, layout.grid_left, layout.grid_top + 20.0);
      cairo_show_text(cr, "nothing found in any run");
    }
    // Cells; white for no value.
    for (size_t r = 0; r < layout.rows; ++r) {
      for (size_t c = 0; c < layout.columns; ++c) {
        // Cells past a short row's end count as 0 and stay unpainted.
        const double v = c < map.values[r].size() ? map.values[r][c] : 0.0;
        if (!(v > 0.0) || !std::isfinite(v)) continue;
        // log10 of the lowest value maps to 0 and of the highest to 1.
        const Rgb colour = Colour((std::log10(v) - layout.log_low) / (layout.log_high - layout.log_low));
        cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
        cairo_rectangle(cr, layout.grid_left + layout.cell_width * static_cast<double>(c),
                        layout.grid_top + layout.cell_height * static_cast<double>(r), layout.cell_width,
                        layout.cell_height);
        cairo_fill(cr);
      }
    }
    // Column separators, so that a white cell still belongs to its run, and a frame.
    cairo_set_line_width(cr, 0.5);
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    // All separators go into one path and are stroked once; the frame follows in a darker grey.
    for (size_t c = 1; c < layout.columns; ++c) {
      const double x = layout.grid_left + layout.cell_width * static_cast<double>(c);
      cairo_move_to(cr, x, layout.grid_top);
      cairo_line_to(cr, x, layout.grid_top + layout.cell_height * static_cast<double>(layout.rows));
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    cairo_rectangle(cr, layout.grid_left, layout.grid_top, grid_width,
                    layout.cell_height * static_cast<double>(layout.rows));
    cairo_stroke(cr);

    // Row labels, right-aligned beside their rows.
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    const size_t row_step = LabelStep(layout.cell_height, kLabelFont + 1.0);
    // Bounded by both counts, so rows without a label stay unlabelled.
    for (size_t r = 0; r < layout.rows && r < map.row_labels.size(); r += row_step) {
      const std::string& label = map.row_labels[r];
      // Row centre plus about a third of the font puts the baseline so the text looks centred on
      // the row.
      const double y = layout.grid_top + layout.cell_height * (static_cast<double>(r) + 0.5) + kLabelFont * 0.35;
      cairo_move_to(cr, layout.grid_left - 6.0 - TextWidth(cr, label), y);
      cairo_show_text(cr, label.c_str());
    }
    if (!map.row_heading.empty()) {
      cairo_move_to(cr, layout.grid_left - 6.0 - TextWidth(cr, map.row_heading), layout.grid_top - 6.0);
      cairo_show_text(cr, map.row_heading.c_str());
    }
    // Column labels, read upwards, ending just above their columns.
    const size_t column_step = LabelStep(layout.cell_width, kLabelFont + 1.0);
    for (size_t c = 0; c < map.column_labels.size(); c += column_step) {
      // Save and restore around each label, so neither the clip nor the rotation carries over to
      // the next.
      cairo_save(cr);
      // The clip spans from the top of the label band down to 4 pixels above the grid, cutting
      // labels longer than the capped band.
      cairo_rectangle(cr, 0, layout.grid_top - layout.column_label_height - 6.0, layout.width,
                      layout.column_label_height + 2.0);
      cairo_clip(cr);
      // Once turned upwards the glyphs stand left of the baseline, so it is shifted right to
      // centre them on the column.
      const double x = layout.grid_left + layout.cell_width * (static_cast<double>(c) + 0.5) + kLabelFont * 0.35;
      cairo_move_to(cr, x, layout.grid_top - 6.0);
      cairo_rotate(cr, -M_PI / 2.0);
      cairo_show_text(cr, map.column_labels[c].c_str());
      cairo_restore(cr);
    }

    // The colour scale: highest at the top, ticks at whole decades (or at both ends
    // when the values span less than one).
    const double scale_top = layout.grid_top;
    const int steps = 100;
    for (int i = 0; i < steps; ++i) {
      // Band 0 is at the top and takes the colour near 1, so the scale reads highest at the top
      // like its ticks.
      const Rgb colour = Colour(1.0 - (i + 0.5) / steps);
      cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
      cairo_rectangle(cr, layout.scale_left, scale_top + layout.scale_height * i / steps, kScaleWidth,
                      layout.scale_height / steps + 0.5);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    cairo_rectangle(cr, layout.scale_left, scale_top, kScaleWidth, layout.scale_height);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    auto tick = [&](double log_value, const std::string& text) {
      // log_high maps to scale_top and log_low to the bottom of the scale.
      const double y =
          scale_top + layout.scale_height * (layout.log_high - log_value) / (layout.log_high - layout.log_low);
      cairo_move_to(cr, layout.scale_left + kScaleWidth, y);
      cairo_line_to(cr, layout.scale_left + kScaleWidth + 4.0, y);
      cairo_stroke(cr);
      cairo_move_to(cr, layout.scale_left + kScaleWidth + 6.0, y + kLabelFont * 0.35);
      cairo_show_text(cr, text.c_str());
    };
    if (layout.highest > 0.0) {
      // The 1e-9 keeps a whole decade whose log10 comes out a hair off. Values 3..5000 span
      // 0.48..3.70 and tick 1e1, 1e2, 1e3.
      const int first = static_cast<int>(std::ceil(layout.log_low - 1e-9));
      const int last = static_cast<int>(std::floor(layout.log_high + 1e-9));
      if (last >= first) {
        for (int e = first; e <= last; ++e) tick(e, Decade(e));
      } else {
        // Values 2..5 hold no whole decade (first 1, last 0), so the ends are labelled "2" and "5"
        // instead.
        tick(std::log10(layout.lowest), fmt::format("{:.2g}", layout.lowest));
        if (layout.highest > layout.lowest) tick(std::log10(layout.highest), fmt::format("{:.2g}", layout.highest));
      }
    }
    // The caption under the scale, in as many lines as its words need.
    double y = scale_top + layout.scale_height + 16.0;
    // Greedy word wrap into the space right of the scale's left edge.
    std::string line;
    const double room = layout.width - layout.scale_left - kMargin;
    size_t start = 0;
    const std::string& caption = map.value_caption;
    // The <= lets the last word, which runs to the caption's end, be read; an empty caption draws
    // nothing.
    while (start <= caption.size()) {
      size_t blank = caption.find(' ', start);
      if (blank == std::string::npos) blank = caption.size();
      const std::string word = caption.substr(start, blank - start);
      const std::string longer = line.empty() ? word : line + " " + word;
      // A line is only broken once it has a word, so a single word wider than the room still
      // stands on its own line.
      if (!line.empty() && TextWidth(cr, longer) > room) {
        cairo_move_to(cr, layout.scale_left, y);
        cairo_show_text(cr, line.c_str());
        y += kLabelFont + 3.0;
        line = word;
      } else {
        line = longer;
      }
      start = blank + 1;
    }
    // Draws the words left over after the last break.
    if (!line.empty()) {
      cairo_move_to(cr, layout.scale_left, y);
      cairo_show_text(cr, line.c_str());
    }
  });
}

}  // namespace velmora::host
