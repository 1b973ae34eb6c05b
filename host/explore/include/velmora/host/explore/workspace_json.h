#pragma once
// The workspace as JSON: documents, panes, traces with their points, titles,
// labels, markers, selections (with the indices the host computes) and text panes.
// This is what `velmora play` saves as workspace.json and what tests compare.

#include <string>

#include <nlohmann/json.hpp>

namespace velmora {
class SpectrumData;
}

namespace velmora::host {

class Workspace;
class Graph;

// The kind of data the JSON names: "chromatogram", "spectrum", or "points" (a plain
// point list, also a script's own SpectrumData). The drawing rules go by it.
std::string DataKind(SpectrumData& data);

nlohmann::json ToJson(Workspace& workspace);
nlohmann::json ToJson(Graph& graph);

}  // namespace velmora::host
