#include "velmora/host/explore/workspace_json.h"

#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/workspace.h"

namespace velmora::host {

std::string DataKind(SpectrumData& data) {
  if (dynamic_cast<ChromatogramData*>(&data)) return "chromatogram";
  if (dynamic_cast<SpectrumKind*>(&data)) return "spectrum";
  return "points";
}

namespace {

nlohmann::json DataJson(SpectrumData& data) {
  nlohmann::json j;
  j["kind"] = DataKind(data);
  j["title"] = data.DataTitle();
  j["xTitle"] = data.XAxisTitle();
  j["yTitle"] = data.YAxisTitle();
  j["centroid"] = data.CentroidFlag();
  if (auto* source = dynamic_cast<DataSource*>(&data)) {
    j["source"] = {{"file", source->VdatFileName()},
                   {"sample", source->SampleIndex()},
                   {"period", source->PeriodIndex()},
                   {"experiment", source->ExperimentIndex()}};
  }
  const PointSeries points = PointsOf(data);
  j["x"] = points.xs();
  j["y"] = points.ys();
  return j;
}

nlohmann::json TraceJson(Trace& trace) {
  nlohmann::json j;
  j["title"] = trace.Title();
  j["displayMode"] = trace.DisplayMode();
  j["peakDisplay"] = trace.PeakDisplay();
  j["displayFlag"] = trace.PaneDisplayFlag();
  j["data"] = trace.DataObject() ? DataJson(*trace.DataObject()) : nlohmann::json();
  auto& labels = j["labels"] = nlohmann::json::array();
  for (const auto& label : trace.labels().labels()) {
    labels.push_back({{"text", label->Text()},
                      {"x", label->X()},
                      {"y", label->Y()},
                      {"orientation", label->Orientation()}});
  }
  j["markers"] = trace.markers().markers();
  return j;
}

nlohmann::json AxisJson(AxisObject& axis) {
  return {{"title", axis.TitleText1()},
          {"start", axis.RangeStart()},
          {"end", axis.RangeEnd()},
          {"fixed", axis.HasFixedRange()}};
}

}  // namespace

nlohmann::json ToJson(Graph& graph) {
  nlohmann::json j;
  j["kind"] = "graph";
  j["placement"] = graph.placement();
  j["activeTrace"] = graph.ActivePaneIndex();
  j["xAxis"] = AxisJson(graph.xAxis());
  j["yAxis"] = AxisJson(graph.yAxis());
  j["yAxis"]["max"] = graph.yAxis().MaxValue();
  auto& traces = j["traces"] = nlohmann::json::array();
  for (const auto& trace : graph.traces().traces()) traces.push_back(TraceJson(*trace));
  auto& selections = j["selections"] = nlohmann::json::array();
  for (const auto& s : graph.selections().items()) {
    selections.push_back({{"startX", s->StartX()},
                          {"endX", s->EndX()},
                          {"startIndex", s->StartIndex()},
                          {"endIndex", s->EndIndex()},
                          {"maxY", s->MaxY()},
                          {"maxIndex", s->MaxIndex()}});
  }
  j["linked"] = graph.LinkedGraphs().size();
  return j;
}

nlohmann::json ToJson(Workspace& workspace) {
  nlohmann::json j;
  j["currentMode"] = workspace.CurrentMode();
  auto active = workspace.ActiveDocument();
  auto& documents = j["documents"] = nlohmann::json::array();
  for (size_t d = 0; d < workspace.documents().size(); ++d) {
    auto& document = *workspace.documents()[d];
    if (document.shared_from_this() == active) j["activeDocument"] = d + 1;
    nlohmann::json dj;
    dj["name"] = document.name();
    if (auto index = document.ActivePaneIndex()) dj["activePane"] = *index + 1;
    auto& panes = dj["panes"] = nlohmann::json::array();
    for (const auto& pane : document.panes()) {
      if (auto* graph = dynamic_cast<Graph*>(pane.get())) {
        panes.push_back(ToJson(*graph));
      } else if (auto* text = dynamic_cast<TextPaneObject*>(pane.get())) {
        panes.push_back({{"kind", "text"},
                         {"text", text->text()},
                         {"tabStops", text->tabStops()}});
      }
    }
    documents.push_back(std::move(dj));
  }
  return j;
}

}  // namespace velmora::host
