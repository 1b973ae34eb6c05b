/*
 * Filters host mass-spectrometry data by mass defect. FilterGraph checks the numbers, turns the
 * defect from mDa into Da, and passes the active trace to filterSpectrum or filterTIC, chosen by
 * FilterKindOf. filterSpectrum runs the host's centroid finder and copies the raw points of each
 * centroid that passes the mass range, resolution and MatchesTarget tests into a new spectrum.
 * filterTIC selects the spectrum at each visited TIC time, filters it the same way with no
 * progress window of its own, and records the sum of the kept intensities. The result sits in a
 * new, unshown graph that showFilteredGraph copies into a pane below the active one.
 */
#include "defect_sieve.h"

#include <cmath>
#include <string_view>

#include "mass_defect.h"
#include "velmora/framework/components.h"
#include "velmora/framework/host/processing.h"
#include "velmora/framework/names.h"
#include "velmora/framework/ui.h"

namespace velmora::defectsieve {
namespace {

// The same finder number goes to both CreateFinder and FindCentroids.
constexpr int32_t kCentroidFinder = 1;

// The application is looked up by name on each call, not kept.
Ref<HostApplication> Host() { return As<HostApplication>(GetObject("Velmora.Application")); }

bool TitleSaysTic(const std::string& title) {
  const std::string lower = ToLowerAscii(title);
  // Lower-cased substring test, so "TIC", "Tic" and "Static" all match.
  return lower.find("tic") != std::string::npos;
}

// The numbers a caller of defectSieveGraph may hand over unchecked. A tolerance of 0
// or below, or a NaN anywhere, keeps nothing (every comparison fails) and would come
// back as an empty trace that looks like a real result.
void CheckParameters(double tolerance, double massDefect, double startMass, double stopMass,
                     double resolutionFactor) {
  // The negated test also refuses NaN, which fails every comparison; isfinite refuses positive
  // infinity.
  if (!(tolerance > 0.0) || !std::isfinite(tolerance)) {
    throw Error(err::kInvalidCall, "The mass defect tolerance must be greater than zero.", "defectSieveGraph");
  }
  if (!std::isfinite(massDefect) || !std::isfinite(startMass) || !std::isfinite(stopMass) ||
      !std::isfinite(resolutionFactor)) {
    throw Error(err::kInvalidCall, "The mass defect, the mass range and the resolution factor must be numbers.",
                "defectSieveGraph");
  }
  // A -1 end means "the spectrum's own end", so the order is checked only when both ends are
  // given: start 500 with stop -1 passes.
  if (startMass != -1.0 && stopMass != -1.0 && startMass > stopMass) {
    throw Error(err::kInvalidCall, "The start mass is greater than the stop mass", "defectSieveGraph");
  }
}

}  // namespace

// Checks run from the application down to the data, and the first failing one raises; a kind other
// than "MIN" or "TIC" skips the type checks.
Ref<GraphWindow> getActiveGraph(const std::string& kind) {
  constexpr const char* kSource = "getActiveGraph";
  auto app = Host();
  if (app->ControlCount() < 1) throw Error(1, "No controls active in Velmora!", kSource);
  auto control = app->ActiveControl();
  if (!Is<GraphWindow>(control)) throw Error(2, "Current control is not a graph!", kSource);
  auto graph = As<GraphWindow>(control);
  auto panes = graph->SeriesColl();
  if (panes->Count() < 1) throw Error(3, "Current graph is empty!", kSource);
  // The active pane is taken, not pane 1.
  auto pane = panes->Item(panes->ActivePaneIndex());
  if (!pane) throw Error(4, "Current series is empty!", kSource);
  auto data = pane->DataObject();
  if (kind == "MIN" && !Is<SpectrumKind>(data)) throw Error(5, "Current graph is not the required type!", kSource);
  if (kind == "TIC" && !Is<ChromatogramData>(data)) {
    throw Error(6, "Current graph is not the required type!", kSource);
  }
  return graph;
}

Ref<MassSpectrum> filterSpectrum(const Ref<MassSpectrum>& spectrum, const FilterParameters& parameters,
                                 bool suppressUI) {
  // Left null when suppressUI is set; every use below is guarded.
  Ref<PercentProgress> progress;
  if (!suppressUI) {
    progress = New<PercentProgress>();
    progress->ShowProgress(0, "Processing Spectrum", "Initializing");
  }
  MassSpectrum& source = *spectrum;
  auto result = New<MassSpectrum>();
  result->VdatFileName(source.VdatFileName());
  result->SampleIndex(source.SampleIndex());
  result->PeriodIndex(source.PeriodIndex());
  result->ExperimentIndex(source.ExperimentIndex());
  result->DataTitle(source.DataTitle());
  result->XAxisTitle(source.XAxisTitle());
  result->YAxisTitle(source.YAxisTitle());
  // Centroided data stays centroided: the kept points are centroids, and filtering
  // the result again must not take them for a profile.
  result->CentroidFlag(source.CentroidFlag());

  const int32_t point_count = source.PointCount();
  // Stays 0 for an empty spectrum, so the filter loop never runs.
  int32_t n = 0;
  Ref<CentroidList> centroids;
  // An empty spectrum (a cycle without a scan behind a TIC point) has no peaks and
  // no first or last point to take the mass range from: its result is empty.
  if (point_count > 0) {
    std::string finder_settings;
    auto finder = New<PeakFinderFactory>()->CreateFinder(source.VdatFileName(), source.SampleIndex(),
                                                         kCentroidFinder, finder_settings);
    centroids = finder->FindCentroids(kCentroidFinder, spectrum, 0, 0.0, 0.0, finder_settings);
    n = centroids->Count();
  }
  // Point indices are 1-based; -1 becomes the first x only when points exist. With points from 100
  // to 900 and startMass -1, the start becomes 100.
  const double start_mass = parameters.startMass == -1.0 && point_count > 0 ? source.XValue(1) : parameters.startMass;
  const double stop_mass =
      parameters.stopMass == -1.0 && point_count > 0 ? source.XValue(point_count) : parameters.stopMass;
  const DefectTarget target{parameters.massDefect, parameters.dynamic};

  for (int32_t i = 1; i <= n; ++i) {
    if (progress) {
      // Centroid 3 of 4 reports 75 percent.
      progress->UpdateProgress("Analysing Centroid Mass " + std::to_string(i) + " of " + std::to_string(n),
                               100.0 * i / n, 0);
    }
    const double mz = centroids->Value(i, centroid_value::kMz).ToDouble();
    if (mz < start_mass || mz > stop_mass) continue;
    // A resolution factor of 0 drops only a centroid whose resolution is negative.
    if (centroids->Value(i, centroid_value::kResolution).ToDouble() < parameters.resolutionFactor) continue;
    if (!MatchesTarget(mz, target, parameters.tolerance)) continue;
    int32_t first = 0;
    int32_t last = 0;
    // First and last raw indices behind centroid i; both ends are copied, so passing peaks are
    // appended in centroid order.
    centroids->GetRawPointRange(i, first, last);
    for (int32_t k = first; k <= last; ++k) result->AddPoint(source.XValue(k), source.YValue(k));
  }

  if (progress) {
    progress->UpdateProgress("Spectrum Completed", 100.0, 0);
    progress->CloseProgress();
  }
  return result;
}

Ref<ChromatogramData> filterTIC(const Ref<ChromatogramData>& tic, const FilterParameters& parameters,
                                int16_t optimization, bool suppressUI) {
  // A step below 1 would never leave the first point.
  if (optimization < 1) {
    throw Error(err::kInvalidCall, "The optimization step must be 1 or more (1 recomputes every point).",
                "filterTIC");
  }
  Ref<PercentProgress> progress;
  if (!suppressUI) {
    progress = New<PercentProgress>();
    progress->ShowProgress(0, "DefectSieve", "Intializing");
  }
  ChromatogramData& source = *tic;
  // Summed experiments are refused before any object is built.
  RefuseSummedExperiments(source);

  // One spectrum object serves every time point; SelectSpectrum reloads it each time.
  auto scan = New<MassSpectrum>();
  scan->VdatFileName(source.VdatFileName());
  const int32_t sample = source.SampleIndex();
  const int32_t period = source.PeriodIndex();
  const int32_t experiment = source.ExperimentIndex();

  auto result = New<ChromatogramData>();
  result->VdatFileName(source.VdatFileName());
  result->SampleIndex(sample);
  result->PeriodIndex(period);
  result->ExperimentIndex(experiment);
  result->ChromatogramType(source.ChromatogramType());

  const int32_t n = source.PointCount();
  // k is 64-bit so adding the step cannot overflow near the 32-bit limit. With 10 points and step
  // 3, points 1, 4, 7 and 10 are visited.
  for (int64_t k = 1; k <= n; k += optimization) {
    const auto index = static_cast<int32_t>(k);
    if (progress) {
      progress->UpdateProgress("Processing Spectrum #" + std::to_string(index) + " of " + std::to_string(n),
                               100.0 * static_cast<double>(index) / n, 0);
    }
    // Lets the host handle pending events between spectra during a long TIC.
    DoEvents();
    const double minutes = source.XValue(index);
    // TIC x is minutes, the selection takes seconds: 2.5 min gives 150 s, used as both start and
    // end.
    const auto seconds = static_cast<float>(minutes * 60.0);
    scan->SelectSpectrum(sample, period, experiment, seconds, seconds);
    // UI suppressed so only the TIC's own progress window is shown.
    auto filtered = filterSpectrum(scan, parameters, true);
    double sum = 0.0;
    const int32_t kept = filtered->PointCount();
    // An empty filtered spectrum leaves the sum at 0.
    for (int32_t i = 1; i <= kept; ++i) sum += filtered->YValue(i);
    result->AddPoint(minutes, sum);
  }

  if (progress) {
    progress->UpdateProgress("Process Completed", 100.0, 0);
    progress->CloseProgress();
  }
  return result;
}

void RefuseSummedExperiments(ChromatogramData& tic) {
  // Experiment index -1 marks a TIC summed over experiments.
  if (tic.ExperimentIndex() == -1) throw Error(1, "TIC cannot have mutliple experiments", "filterTIC");
}

FilterKind FilterKindOf(const Ref<SpectrumData>& data) {
  // Chromatograms are tested first: type 0 is always a TIC, type 3 only when its title says so;
  // the null check comes after both type tests.
  if (Is<ChromatogramData>(data)) {
    auto chromatogram = As<ChromatogramData>(data);
    const int32_t type = chromatogram->ChromatogramType();
    constexpr int32_t kTic = 0;
    constexpr int32_t kComputed = 3;
    if (type == kTic || (type == kComputed && TitleSaysTic(chromatogram->DataTitle()))) return FilterKind::Tic;
    throw Error(err::kTypeMismatch,
                "Only a spectrum or a TIC can be filtered by mass defect; the active trace is another "
                "chromatogram (an XIC or a detector trace).");
  }
  if (Is<MassSpectrum>(data)) return FilterKind::Spectrum;
  if (!data) throw Error::ObjectNotSet();
  throw Error(err::kTypeMismatch, "Only a spectrum or a TIC can be filtered by mass defect.");
}

Ref<GraphWindow> FilterGraph(const Ref<GraphWindow>& graph, double tolerance, double massDefect, double startMass,
                             double stopMass, double resolutionFactor, bool dynamic, int16_t optimization,
                             bool suppressUI) {
  // Numbers are checked before the graph is touched, so a bad call reads no data.
  CheckParameters(tolerance, massDefect, startMass, stopMass, resolutionFactor);
  auto panes = graph->SeriesColl();
  auto pane = panes->Item(panes->ActivePaneIndex());
  const std::string source_title = pane->PaneTitle()->TitleText();
  // Only the defect is converted: 25 mDa becomes 0.025; the other values are passed on as given.
  const FilterParameters parameters{tolerance, massDefect / 1000.0, startMass, stopMass, resolutionFactor, dynamic};

  // The kind of data decides, not the words of the title: a spectrum of a sample or
  // file whose name holds "tic" ("Analytical", "Static") is still a spectrum.
  auto data = pane->DataObject();
  Ref<SpectrumData> result;
  if (FilterKindOf(data) == FilterKind::Tic) {
    result = filterTIC(As<ChromatogramData>(data), parameters, optimization, suppressUI);
  } else {
    result = filterSpectrum(As<MassSpectrum>(data), parameters, suppressUI);
  }

  auto filtered = New<GraphWindow>();
  auto trace = filtered->SeriesColl()->Item(1);
  trace->DataObject(result);
  // The title is built from the unconverted mDa defect and the source pane's title read before
  // filtering.
  trace->PaneTitle()->TitleText(
      ResultTitle(source_title, massDefect, tolerance, startMass, stopMass, resolutionFactor, dynamic));
  filtered->graphArea()->XAxis()->TitleText1(graph->graphArea()->XAxis()->TitleText1());
  // The display flag comes from pane 1 of the source graph.
  trace->PaneDisplayFlag(panes->Item(1)->PaneDisplayFlag());
  return filtered;
}

void showFilteredGraph(const Ref<GraphWindow>& result) {
  auto app = Host();
  auto trace = result->SeriesColl()->Item(1);
  // A copy is shown, so the new pane does not share the result's data object.
  auto copy = trace->DataObject()->Copy();
  Ref<Object> window = app->ActiveControl();
  constexpr int32_t kBelowActive = 2;
  // The window active before the call is the anchor for placing the new pane.
  app->ActiveDocumentInfo()->ShowDataInWindow(copy, kBelowActive, window);
  // The new pane is now the active control, so it is fetched again to set its titles.
  auto shown = As<GraphWindow>(app->ActiveControl());
  shown->SeriesColl()->Item(1)->PaneTitle()->TitleText(trace->PaneTitle()->TitleText());
  shown->graphArea()->XAxis()->TitleText1(result->graphArea()->XAxis()->TitleText1());
}

}  // namespace velmora::defectsieve
