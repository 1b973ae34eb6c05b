#pragma once
// The workspace as JSON: documents, panes, traces with their points, titles,
// labels, markers, selections (with the indices the host computes) and text panes.
// This is what `velmora play` saves as workspace.json and what tests compare.

#include <nlohmann/json.hpp>

namespace velmora::host {

class Workspace;
class Graph;

nlohmann::json ToJson(Workspace& workspace);
nlohmann::json ToJson(Graph& graph);

}  // namespace velmora::host
