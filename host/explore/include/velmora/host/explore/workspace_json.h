#pragma once
// The workspace as JSON: documents, panes, traces with their points, titles,
// labels, markers, the peaks a trace shows, selections (with the indices the host
// computes) and text panes.
// This is what `velmora play` saves as workspace.json and what tests compare.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora {
class SpectrumData;
}

namespace velmora::host {

class Workspace;
class Graph;
class Trace;

// The kind of data the JSON names: "chromatogram", "spectrum", or "points" (a plain
// point list, also a script's own SpectrumData). The drawing rules go by it.
std::string DataKind(SpectrumData& data);

// A peak as a trace with its peak display on shows it: its area runs along the
// trace's points start..end (0-based) between (startX, baselineStart) and (endX,
// baselineEnd), its baseline straight between those two, and its apex is at (apexX,
// apexY), on the trace.
struct ShownPeak {
  std::size_t start = 0, end = 0;
  double startX = 0.0, endX = 0.0;
  double baselineStart = 0.0, baselineEnd = 0.0;
  double apexX = 0.0, apexY = 0.0;
};

// The peaks a trace shows: with its PeakDisplay on, a chromatogram's peaks as the
// host's peak finder finds them with the user's current peak settings, which is what
// the scripts that turn the display on found them with; none otherwise. The
// pictures draw these, and the pane's JSON carries them (a trace's "peaks", only
// when its display is on) for the page to draw alike.
std::vector<ShownPeak> ShownPeaks(Trace& trace);

nlohmann::json ToJson(Workspace& workspace);
nlohmann::json ToJson(Graph& graph);

}  // namespace velmora::host
