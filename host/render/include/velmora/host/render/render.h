#pragma once
// Pictures of the Explore workspace, drawn with cairo: one drawing code, written as
// SVG (for review and diffs) or PNG (for viewing).
//
// A document is drawn as its stack of panes, top to bottom: graph panes with their
// traces (profile data as lines, centroided spectra as sticks, points marked when
// DisplayMode is 1), axes with their titles and units, trace titles (and a legend
// of the traces where there are several), shaded
// selections, vertical markers and labels (read upwards when Orientation is 1), and
// text panes with their tab stops. The active pane has a darker frame.
//
// Errors: velmora::Error 75 ("Path/File access error") when the file cannot be
// written; the picture is drawn to a temporary file beside it and renamed, so a
// failed write leaves no half picture.

#include <filesystem>
#include <string>
#include <vector>

#include "velmora/host/render/layout.h"

namespace velmora::host {

class Document;
class Graph;

struct RenderOptions {
  double width = 1000.0;        // points (SVG) or pixels (PNG)
  double graph_height = 300.0;  // each graph pane
  double text_line_height = 15.0;
};

enum class PictureFormat { kSvg, kPng };
// The format a file name asks for: ".svg" or ".png" (any case); 5 otherwise.
PictureFormat PictureFormatOf(const std::filesystem::path& path);

void RenderDocument(Document& document, const std::filesystem::path& path,
                    const RenderOptions& options = {});
void RenderGraph(Graph& graph, const std::filesystem::path& path, const RenderOptions& options = {});

// Where RenderGraph puts the graph's labels (pixels, y down), in the order of the
// traces and their labels: a label that would cover another stands moved up, clear
// of it, joined to its point by a thin leader (see PlaceLabels).
std::vector<LabelBox> LabelBoxes(Graph& graph, const RenderOptions& options = {});

// The trace title lines RenderGraph draws above the plot, top to bottom: a line wider
// than the plot (a long sample name or run id) is shortened with "..." to fit it. A
// graph of one trace shows its title; a graph of several the first trace's title
// line, followed by DrawnTitleMore ("+75 more"), and every trace in the legend.
std::vector<std::string> DrawnTitleLines(Graph& graph, const RenderOptions& options = {});
std::string DrawnTitleMore(Graph& graph, const RenderOptions& options = {});

// The legend RenderGraph draws right of the plot of a graph of several traces: each
// trace's first title line (shortened to fit) beside a stroke of its colour, in
// order, as many as the plot's height holds; the last line then reads "+N more".
// Empty for a graph of one trace.
std::vector<std::string> DrawnLegendLines(Graph& graph, const RenderOptions& options = {});

// A table of values drawn as a heat map (the study of many runs: precursors by runs).
// Each cell's colour goes from dark blue through green to yellow with log10 of its
// value, between the lowest and highest value above 0 of the whole table, with a
// colour scale at the right whose ticks are decades; a value of 0 or less is no
// value and stays white, so a run that lacks a precursor reads at a glance. Row
// labels stand at the left and column labels, read upwards, above the cells; where
// the cells are too small for every label, every n-th is shown.
struct HeatMap {
  std::string title;
  std::vector<std::string> row_labels;
  std::string row_heading;                  // above the row labels
  std::vector<std::string> column_labels;
  std::vector<std::vector<double>> values;  // [row][column]
  std::string value_caption;                // under the colour scale
};
void RenderHeatMap(const HeatMap& map, const std::filesystem::path& path);

// Where RenderHeatMap draws (pixels, y down): cell (r, c) covers grid_left + c *
// cell_width .. + cell_width across and grid_top + r * cell_height .. down.
struct HeatMapLayout {
  double width = 0.0;
  double height = 0.0;
  double grid_left = 0.0;
  double grid_top = 0.0;
  double cell_width = 0.0;
  double cell_height = 0.0;
  size_t rows = 0;
  size_t columns = 0;
  double log_low = 0.0;   // log10 of the lowest value above 0 (the scale's bottom)
  double log_high = 0.0;  // and of the highest (its top)
  double lowest = 0.0;
  double highest = 0.0;
  double column_label_height = 0.0;
  double scale_left = 0.0;
  double scale_height = 0.0;
};
HeatMapLayout LayOutHeatMap(const HeatMap& map);

}  // namespace velmora::host
