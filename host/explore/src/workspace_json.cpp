/*
 * Builds JSON for the page from the workspace. ToJson(Workspace) walks documents and panes and
 * passes each graph to ToJson(Graph). That in turn nests axes, selections and traces; each trace
 * carries its data points, labels, markers and, when peak display is on, detected peaks. Axis
 * ranges, selection indices and peaks are computed at export time. Exported active document and
 * pane indices are 1-based.
 */
#include "velmora/host/explore/workspace_json.h"

#include <algorithm>

#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/processing/chromatographic_peaks.h"
#include "velmora/host/processing/peak_settings.h"

namespace velmora::host {

std::string DataKind(SpectrumData& data) {
  // Chromatogram is tested first, so an object that is both a chromatogram and a spectrum exports
  // as "chromatogram".
  if (dynamic_cast<ChromatogramData*>(&data)) return "chromatogram";
  if (dynamic_cast<SpectrumKind*>(&data)) return "spectrum";
  return "points";
}

std::vector<ShownPeak> ShownPeaks(Trace& trace) {
  std::vector<ShownPeak> shown;
  // Empty when peak display is off, there is no data, the data is not a chromatogram, or it holds
  // no points.
  if (!trace.PeakDisplay() || !trace.DataObject()) return shown;
  SpectrumData& data = *trace.DataObject();
  if (!dynamic_cast<ChromatogramData*>(&data)) return shown;
  const PointSeries points = PointsOf(data);
  if (points.Empty()) return shown;
  const processing::Series series{points.xs(), points.ys()};
  for (const auto& peak : processing::FindChromatographicPeaks(series, processing::HostPeakSearch(series))) {
    const double span = peak.endTime - peak.startTime;
    // The baseline is interpolated linearly at the apex time. With times 1 to 3, baselines 10 to
    // 20 and apex 2, it is 15, and apexY is 15 plus the height. A zero span uses the start
    // baseline.
    const double baseline_at_apex =
        span > 0.0 ? peak.baselineStart + (peak.baselineEnd - peak.baselineStart) * (peak.apexTime - peak.startTime) / span
                   : peak.baselineStart;
    // end is clamped to the last point's index.
    shown.push_back({peak.start, std::min(peak.end, series.size() - 1), peak.startTime, peak.endTime,
                     peak.baselineStart, peak.baselineEnd, peak.apexTime, baseline_at_apex + peak.height});
  }
  return shown;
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
    // Source fields appear only for data objects that are a DataSource.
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
  // A trace without data exports null here.
  j["data"] = trace.DataObject() ? DataJson(*trace.DataObject()) : nlohmann::json();
  auto& labels = j["labels"] = nlohmann::json::array();
  for (const auto& label : trace.labels().labels()) {
    labels.push_back({{"text", label->Text()},
                      {"x", label->X()},
                      {"y", label->Y()},
                      {"orientation", label->Orientation()}});
  }
  j["markers"] = trace.markers().markers();
  // Only where the display is on: most traces show none, and a pane's JSON is sent
  // to the page on every change.
  if (trace.PeakDisplay()) {
    auto& peaks = j["peaks"] = nlohmann::json::array();
    for (const ShownPeak& p : ShownPeaks(trace)) {
      peaks.push_back({{"start", p.start}, {"end", p.end}, {"startX", p.startX}, {"endX", p.endX},
                       {"baselineStart", p.baselineStart}, {"baselineEnd", p.baselineEnd},
                       {"apexX", p.apexX}, {"apexY", p.apexY}});
    }
  }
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
  // The highest y within the current x range, added beside the axis's own fields.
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
  // Counts only linked graphs that still exist.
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
    // 1-based; omitted when no document is active.
    if (document.shared_from_this() == active) j["activeDocument"] = d + 1;
    nlohmann::json dj;
    dj["name"] = document.name();
    // 1-based; omitted when the document has no active pane.
    if (auto index = document.ActivePaneIndex()) dj["activePane"] = *index + 1;
    auto& panes = dj["panes"] = nlohmann::json::array();
    for (const auto& pane : document.panes()) {
      // Panes that are neither graphs nor text panes are skipped, so a position in "panes" may not
      // match the pane's index in the document.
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
