// CAnProcessing: the traces a run shows. Dependent traces (one per loss or fragment
// entry, the summed product intensity per cycle) and survey traces (one extracted
// chromatogram per found precursor, cleaned of peaks the data does not support),
// their titles and their m/z labels.
#include <algorithm>
#include <cmath>

#include "an_processing.h"
#include "loss_hunter_messages.h"
#include "velmora/framework/components.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/error.h"
#include "velmora/framework/forms/simple_controls.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/ui.h"

namespace velmora::losshunter {
namespace {

constexpr int32_t kCentroidFinder = 1;
// Hits further than this from a dependent trace's peak do not name it (minutes).
constexpr double kLabelHitWindow = 1.0;
// The labelled point is the highest within this of the peak's apex (minutes).
constexpr double kLabelApexWindow = 0.05;
// Labels stand this fraction of the trace maximum above their point.
constexpr double kLabelRaise = 25.0;
// Sample and control chromatograms are matched on time within this (minutes).
constexpr double kSubtractTolerance = 0.01;
// Chromatograms of several survey ranges are summed on time within this (minutes).
constexpr double kAddTolerance = 0.001;
// A result row names at most this many peak times.
constexpr size_t kMaxPeakTimes = 5;

double HighestY(const Ref<SpectrumData>& data) {
  double low = 0.0, high = 0.0;
  data->YRange(low, high);
  return high;
}

// Index of the highest point with x in [x1, x2]; 0 when none.
int32_t HighestPointIn(const Ref<SpectrumData>& data, double x1, double x2) {
  int32_t lowest = 0, highest = 0;
  data->FindMinMaxInRange(x1, x2, lowest, highest);
  return highest;
}

// The number after `text` starts (blanks skipped), as the locale reads it.
double NumberAt(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return LeadingNumber(text);
}

}  // namespace

Ref<GraphWindow> CAnProcessing::AddPaneBelowActive() {
  hostApp_->ActiveDocumentInfo()->AddPaneBelowActive();
  return As<GraphWindow>(hostApp_->ActiveControl());
}

Ref<PeakList> CAnProcessing::FindPeaksOf(const Ref<SpectrumData>& chromatogram) {
  auto parameters = New<PeakParameters>();
  auto defaults = New<ThresholdDefaults>();
  double threshold1 = 0.0, threshold2 = 0.0;
  if (parameters->UseEstimatedThresholds()) {
    defaults->EstimateThresholds(chromatogram, threshold1, threshold2);
  } else {
    threshold1 = parameters->Threshold1(true);
    threshold2 = parameters->Threshold2(true);
  }
  return defaults->FindPeaks(chromatogram, parameters->Setting0(true), threshold1, threshold2,
                             parameters->Setting1(), parameters->Setting2(), parameters->Setting3(),
                             parameters->Setting4(), parameters->Setting5(), 0.0, 0.5);
}

// ---------------------------------------------------------------------------
// Dependent traces

void CAnProcessing::PrepareDependentTraces(int32_t experiment, bool isNeutralLoss, int32_t n) {
  const std::string suffix = isNeutralLoss ? ", Neutral Loss of " : ", Fragment of ";
  dependentTraces_.clear();
  for (int32_t k = 1; k <= n; ++k) {
    DoEvents();
    auto trace = New<PaneData>();
    trace->VdatFileName(dataFile_);
    trace->SetToTIC(sample_, 0, experiment);
    std::string label;
    if (prefs_.UseMasses()) {
      label = Format((prefs_.MassValueForPolarity(k, isNeutralLoss, true, experimentIsPositive_) +
                      prefs_.MassValueForPolarity(k, isNeutralLoss, false, experimentIsPositive_)) /
                         2.0,
                     "0.00");
    } else {
      label = prefs_.FormulaForPolarity(k, isNeutralLoss, experimentIsPositive_);
    }
    trace->DataTitle(FileNameOf(dataFile_) + ", " + GeneralNumber(sample_) + ", Exp: " +
                     std::to_string(experiment + 1) + suffix + label);
    if (firstDependentExperiment_) titlePrefix_ += (k >= 2 ? ", " : "") + label;
    const int32_t points = trace->PointCount();
    for (int32_t i = 1; i <= points; ++i) trace->SetYValue(i, 0.0);
    dependentTraces_.push_back(trace);
  }
  firstDependentExperiment_ = false;
}

void CAnProcessing::ShowDependentTraces(ProgressBar* progress) {
  const bool anySignal = std::any_of(dependentTraces_.begin(), dependentTraces_.end(),
                                     [](const Ref<PaneData>& trace) { return HighestY(trace) > 0.0; });
  if (!anySignal) return;
  auto graph = AddPaneBelowActive();
  traceMaximum_ = 0.0;
  auto traces = graph->SeriesColl();
  for (size_t k = 1; k <= dependentTraces_.size(); ++k) {
    const auto& trace = dependentTraces_[k - 1];
    traceMaximum_ = std::max(traceMaximum_, HighestY(trace));
    if (k >= 2) traces->AddTrace();
    DoEvents();
    traces->Item(traces->Count())->DataObject(trace->CopyData());
  }
  for (int32_t t = 1; t <= traces->Count(); ++t) LabelDependentTrace(traces->Item(t), t);
  SetProgress(progress, 100);
}

void CAnProcessing::LabelDependentTrace(const Ref<Pane>& trace, int32_t t) {
  if (t == 1) trace->DisplayMode(1);
  Ref<SpectrumData> data = trace->DataObject();
  auto peaks = FindPeaksOf(data);
  if (!peaks) return;
  const double ownMaximum = HighestY(data);
  for (int32_t p = 1; p <= peaks->Count(); ++p) {
    const double apex = peaks->GetPeakTime(p, 1);
    const PrecursorHit* nearest = nullptr;
    size_t nearestIndex = 0;
    double nearestGap = 0.0;
    const auto [from, to] = HitsBetween(apex - kLabelHitWindow, apex + kLabelHitWindow);
    for (auto it = from; it != to; ++it) {
      const PrecursorHit& hit = hits_[*it];
      const double gap = std::fabs(hit.time - apex);
      // On equal distance the hit found later names the peak.
      if (gap <= kLabelHitWindow &&
          (nearest == nullptr || gap < nearestGap || (gap == nearestGap && *it > nearestIndex))) {
        nearest = &hit;
        nearestIndex = *it;
        nearestGap = gap;
      }
    }
    if (nearest == nullptr) continue;
    const int32_t top = HighestPointIn(data, apex - kLabelApexWindow, apex + kLabelApexWindow);
    if (top == 0) continue;
    const double y = data->YValue(top);
    if (y > prefs_.LabelThr() / 100.0 * ownMaximum) {
      auto labels = trace->Labels();
      const int32_t index = labels->AddLabel(Format(nearest->mz, "0.0"), data->XValue(top), y + traceMaximum_ / kLabelRaise);
      labels->Item(index)->Orientation(1);
    }
  }
}

// ---------------------------------------------------------------------------
// Survey traces

void CAnProcessing::ShowSurveyTraces(const Ref<PaneData>& survey, bool controlUsable, ProgressBar* progress,
                                     bool display) {
  const int32_t n = foundMasses_.NumEntries();
  surveyTraces_.assign(static_cast<size_t>(n), Ref<SpectrumData>());
  const int32_t experiment = survey->ExperimentIndex();
  auto experimentInfo = sampleInfo_->Experiment(sample_, 0, experiment);
  const bool surveyIsPositive = experimentInfo->Polarity() == 0;
  const int16_t scanType = experimentInfo->ScanType();
  const double halfWidth = prefs_.TraceWidth() / 2.0;

  if (n > 1) foundMasses_.Sort();
  std::vector<double> starts, ends;
  for (int32_t i = 1; i <= n; ++i) {
    const double mz = foundMasses_.GetMZForPolarity(i, surveyIsPositive);
    starts.push_back(mz - halfWidth);
    ends.push_back(mz + halfWidth);
  }
  // All precursors of the experiment in one pass over the data file.
  sampleExtractor_ = New<FastXicExtraction>();
  sampleExtractor_->DataFile(dataFile_);
  sampleExtractor_->Sample(sample_);
  sampleExtractor_->Period(0);
  sampleExtractor_->Experiment(experiment);
  sampleExtractor_->SetMassRanges(starts, ends);
  if (!sampleExtractor_->UpdateXIC(true, false, 0)) {
    throw Error(err::kInvalidCall, "The survey chromatograms of the found precursors could not be extracted.");
  }
  if (controlUsable) {
    controlExtractor_ = New<FastXicExtraction>();
    controlExtractor_->DataFile(prefs_.ControlName());
    controlExtractor_->Sample(prefs_.ControlIndex());
    controlExtractor_->Period(0);
    controlExtractor_->Experiment(experiment);
    controlExtractor_->SetMassRanges(starts, ends);
    if (!controlExtractor_->UpdateXIC(true, false, 0)) {
      throw Error(err::kInvalidCall, "The control chromatograms of the found precursors could not be extracted.");
    }
    for (int32_t i = 1; i <= n; ++i) {
      auto xic = sampleExtractor_->XIC(i);
      xic->SubtractData(controlExtractor_->XIC(i), kSubtractTolerance, 0);
      sampleExtractor_->XIC(i, xic);
    }
  }

  // First every chromatogram and its peaks in the time range; then the survey
  // spectra the peaks are checked against, each read once, in file order (many
  // precursors' peaks share a survey scan); then each chromatogram is cleaned and
  // shown in found-mass order.
  std::vector<Ref<SpectrumData>> chromatograms(static_cast<size_t>(n));
  std::vector<SurveyPeak> peaks;
  for (int32_t i = 1; i <= n; ++i) {
    const double mz = foundMasses_.GetMZForPolarity(i, surveyIsPositive);
    Ref<SpectrumData> chromatogram;
    if (IsQuadrupoleSurvey(scanType)) {
      chromatogram = QuadrupoleSurveyChromatogram(experiment, mz, controlUsable);
    } else {
      // A chromatogram of its own, so that the cached extraction stays as it came.
      auto xic = New<PaneData>();
      xic->AssignData(sampleExtractor_->XIC(i));
      chromatogram = xic;
    }
    if (chromatogram) FindSurveyPeaks(chromatogram, i, mz, scanType, survey, peaks);
    chromatograms[static_cast<size_t>(i - 1)] = chromatogram;
    DoEvents();
  }
  if (!IsQuadrupoleSurvey(scanType)) CheckSurveyPeaks(peaks, experiment);

  // The pane is added with the first chromatogram that keeps a peak: a run whose
  // precursors show no survey peak leaves the workspace as it was.
  Ref<GraphWindow> graph;
  size_t next_peak = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const double mz = foundMasses_.GetMZForPolarity(i, surveyIsPositive);
    const Ref<SpectrumData>& chromatogram = chromatograms[static_cast<size_t>(i - 1)];
    bool keepsPeak = false;
    for (; next_peak < peaks.size() && peaks[next_peak].trace == i; ++next_peak) {
      const SurveyPeak& peak = peaks[next_peak];
      if (peak.removed) {
        Flatten(chromatogram, peak.start, peak.end);
      } else {
        keepsPeak = true;
      }
    }
    if (keepsPeak) {
      const int32_t points = chromatogram->PointCount();
      for (int32_t c = 1; c <= points; ++c) {
        if (c < firstCycle_ || c > lastCycle_) chromatogram->SetYValue(c, 0.0);
      }
      if (firstCycle_ >= 1 && firstCycle_ <= points) {
        const int32_t top = HighestPointIn(chromatogram, chromatogram->XValue(firstCycle_), chromatogram->XValue(points));
        if (top > 0) traceMaximum_ = std::max(traceMaximum_, chromatogram->YValue(top));
      }
      DoEvents();
      surveyTraces_[static_cast<size_t>(i - 1)] = chromatogram->CopyData();
      const auto times = PeakTimes(chromatogram);
      if (display) {
        if (!graph) {
          graph = AddPaneBelowActive();
        } else {
          graph->SeriesColl()->AddTrace();
        }
        auto traces = graph->SeriesColl();
        traces->Item(traces->Count())->DataObject(chromatogram);
      }
      WriteResultRow(mz, times);
    }
    SetProgress(progress, 50.0 + 50.0 * CheckedDivide(i, n));
    DoEvents();
  }
  if (!graph) return;
  // Labels do not change the graph's y range: one maximum serves every trace.
  const double axisMaximum = graph->graphArea()->YAxis()->MaxValue();
  for (int32_t t = 1; t <= graph->SeriesColl()->Count(); ++t) {
    LabelSurveyTrace(axisMaximum, graph->SeriesColl()->Item(t), t);
  }
}

Ref<SpectrumData> CAnProcessing::QuadrupoleSurveyChromatogram(int32_t experiment, double mz, bool controlUsable) {
  // A quadrupole survey scans its ranges one after the other; a precursor is traced
  // by the ranges that start at it (a SIM or MRM window), summed.
  Ref<SpectrumData> sum;
  const auto found = surveyRangeStarts_.find(experiment);
  if (found == surveyRangeStarts_.end()) return sum;
  const double halfWidth = prefs_.TraceWidth() / 2.0;
  const auto& starts = found->second;
  for (size_t j = 0; j < starts.size(); ++j) {
    if (!(std::fabs(starts[j] - mz) < halfWidth)) continue;
    const auto range = static_cast<int32_t>(j + 1);
    auto chromatogram = New<PaneData>();
    chromatogram->VdatFileName(dataFile_);
    chromatogram->SetToRangeXIC(sample_, 0, experiment, range);
    if (controlUsable) {
      auto control = New<PaneData>();
      control->VdatFileName(prefs_.ControlName());
      control->SetToRangeXIC(prefs_.ControlIndex(), 0, experiment, range);
      chromatogram->SubtractData(control, kSubtractTolerance, 0);
    }
    if (!sum) {
      sum = chromatogram->CopyData();
    } else {
      sum->AddData(chromatogram, kAddTolerance);
    }
  }
  return sum;
}

const std::vector<size_t>& CAnProcessing::HitsByTime() {
  if (hitsByTime_.size() != hits_.size()) {
    hitsByTime_.resize(hits_.size());
    for (size_t i = 0; i < hits_.size(); ++i) hitsByTime_[i] = i;
    std::stable_sort(hitsByTime_.begin(), hitsByTime_.end(),
                     [&](size_t a, size_t b) { return hits_[a].time < hits_[b].time; });
  }
  return hitsByTime_;
}

std::pair<std::vector<size_t>::const_iterator, std::vector<size_t>::const_iterator> CAnProcessing::HitsBetween(
    double from, double to) {
  const auto& order = HitsByTime();
  auto first = std::lower_bound(order.begin(), order.end(), from,
                                [&](size_t i, double t) { return hits_[i].time < t; });
  auto last = std::upper_bound(first, order.end(), to, [&](double t, size_t i) { return t < hits_[i].time; });
  return {first, last};
}

bool CAnProcessing::IsConfirmed(double mz, double start, double end) {
  const double width = prefs_.TraceWidth();
  const auto [from, to] = HitsBetween(start, end);
  return std::any_of(from, to, [&](size_t i) {
    const PrecursorHit& hit = hits_[i];
    return std::fabs(hit.mz - mz) < width && start < hit.time && hit.time < end;
  });
}

int32_t CAnProcessing::CheckPoint(const Ref<SpectrumData>& chromatogram, const Ref<PaneData>& survey,
                                  int16_t scanType, double apex, double start, double end) {
  // The survey spectrum is read where the trace is strong enough to show the ion
  // but the detector is not saturated; the limits are the analyzer's.
  double ceiling = 5000.0, floor = 50.0;
  Ref<SpectrumData> reference = chromatogram;
  if (scanType <= scan_type::kLastQuadrupole) {
    ceiling = 1e7;
    floor = 1000.0;
  } else if (scanType >= scan_type::kFirstHighRes && scanType <= scan_type::kLastHighRes) {
    ceiling = 3e8;
    floor = 1e5;
    reference = survey;
  }
  const int32_t apexPoint = chromatogram->XToIndex(apex, 1);
  const int32_t endPoint = chromatogram->XToIndex(end, 1);
  const int32_t startPoint = chromatogram->XToIndex(start, 1);
  const int32_t referencePoints = reference->PointCount();
  auto usable = [&](int32_t i) {
    return i <= referencePoints && reference->YValue(i) < ceiling && chromatogram->YValue(i) >= floor;
  };
  for (int32_t i = apexPoint; i <= endPoint; ++i) {
    if (usable(i)) return i;
  }
  for (int32_t i = apexPoint; i >= startPoint && i >= 1; --i) {
    if (usable(i)) return i;
  }
  return apexPoint;
}

void CAnProcessing::FindSurveyPeaks(const Ref<SpectrumData>& chromatogram, int32_t trace, double mz,
                                    int16_t scanType, const Ref<PaneData>& survey, std::vector<SurveyPeak>& peaks) {
  if (chromatogram->PointCount() < 2) return;
  auto centroider = As<Centroider>(CreateObject("Curvetta.Centroider"));
  centroider->CentroidSpectrum(chromatogram, New<CentroidOptions>());
  // The peak finder leaves the chromatogram as it is; no copy is needed.
  auto found = FindPeaksOf(chromatogram);
  if (!found) return;
  for (int32_t p = 1; p <= found->Count(); ++p) {
    SurveyPeak peak;
    peak.trace = trace;
    peak.mz = mz;
    found->GetPeakBounds(p, 1, peak.start, peak.end);
    const double apex = found->GetPeakTime(p, 1);
    // Peaks outside the time range are not judged. One whose apex lies beyond the
    // first or last cycle of the range is cut with the rest of the trace there, so it
    // does not keep a chromatogram either; one whose apex is still on a cycle of the
    // range (a run's first scan, just before a from-time rounded up to the minute's
    // thousandth) stays as it is, shown, and keeps its chromatogram.
    if (!(prefs_.fromTime() < apex && apex < prefs_.ToTime())) {
      if (firstCycle_ < 1 || lastCycle_ > chromatogram->PointCount() ||
          apex < chromatogram->XValue(firstCycle_) || apex > chromatogram->XValue(lastCycle_)) {
        continue;
      }
      peak.judged = false;
      peaks.push_back(peak);
      continue;
    }
    if (IsQuadrupoleSurvey(scanType)) {
      // A quadrupole survey has no spectrum to check the ion in: only confirmation.
      peak.removed = prefs_.ConfirmedPeaks() && !IsConfirmed(mz, peak.start, peak.end);
    } else {
      peak.checkPoint = CheckPoint(chromatogram, survey, scanType, apex, peak.start, peak.end);
      peak.checkTime = chromatogram->XValue(peak.checkPoint);
    }
    peaks.push_back(peak);
  }
}

void CAnProcessing::CheckSurveyPeaks(std::vector<SurveyPeak>& peaks, int32_t experiment) {
  // A peak stays when the survey spectrum at its check point holds the precursor as
  // a valid peak (and, on request, when a dependent scan confirms it).
  std::vector<size_t> order(peaks.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return peaks[a].checkPoint < peaks[b].checkPoint; });
  const double halfWidth = prefs_.TraceWidth() / 2.0;
  Ref<CentroidList> centroids;
  int32_t centroidsPoint = 0;
  for (size_t k : order) {
    SurveyPeak& peak = peaks[k];
    if (!peak.judged) continue;
    if (!centroids || centroidsPoint != peak.checkPoint) {
      auto spectrum = New<MassSpectrum>();
      spectrum->VdatFileName(dataFile_);
      const auto seconds = static_cast<float>(peak.checkTime * 60.0);
      spectrum->SelectSpectrum(sample_, 0, experiment, seconds, seconds);
      centroids = peakFinder_->FindCentroids(kCentroidFinder, spectrum, 1, 0.0, std::string());
      centroidsPoint = peak.checkPoint;
      DoEvents();
    }
    const int32_t strongest = centroids->MostIntenseInRange(peak.mz - halfWidth, peak.mz + halfWidth);
    if (strongest == 0 || !centroids->Value(strongest, centroid_value::kValidPeak).ToBool()) {
      peak.removed = true;
    } else {
      peak.removed = prefs_.ConfirmedPeaks() && !IsConfirmed(peak.mz, peak.start, peak.end);
    }
  }
}

void CAnProcessing::Flatten(const Ref<SpectrumData>& chromatogram, double start, double end) {
  // The points nearest the peak's start and end keep their values; the points
  // between them go onto the straight line joining them.
  const int32_t first = chromatogram->XToIndex(start, 1);
  const int32_t last = chromatogram->XToIndex(end, 1);
  const double x0 = chromatogram->XValue(first), y0 = chromatogram->YValue(first);
  const double x1 = chromatogram->XValue(last), y1 = chromatogram->YValue(last);
  for (int32_t i = first + 1; i < last; ++i) {
    const double x = chromatogram->XValue(i);
    chromatogram->SetYValue(i, x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0));
  }
}

std::vector<double> CAnProcessing::PeakTimes(const Ref<SpectrumData>& chromatogram) {
  std::vector<double> times;
  if (!prefs_.SaveMasses()) return times;
  auto peaks = FindPeaksOf(chromatogram);
  if (!peaks) return times;
  auto list = New<SpectrumData>();
  for (int32_t p = 1; p <= peaks->Count(); ++p) {
    const double height = peaks->GetPeakHeight(p);
    if (height > prefs_.MinXICHeight()) list->AddPoint(p, height);
  }
  list->SortPoints(0, false);
  const int32_t count = std::min<int32_t>(list->PointCount(), static_cast<int32_t>(kMaxPeakTimes));
  for (int32_t i = 1; i <= count; ++i) times.push_back(peaks->GetPeakTime(static_cast<int32_t>(list->XValue(i)), 1));
  return times;
}

void CAnProcessing::LabelSurveyTrace(double axisMaximum, const Ref<Pane>& trace, int32_t t) {
  Ref<SpectrumData> data = trace->DataObject();
  const std::string title = data->DataTitle();
  const std::string entry = MassFromTitle(title);
  data->DataTitle(title + "\r\n" + titlePrefix_);
  if (entry.empty() || data->PointCount() == 0) return;
  const int32_t top = HighestPointIn(data, data->XValue(1), data->XValue(data->PointCount()));
  if (top == 0) return;
  const double y = data->YValue(top);
  if (y > prefs_.LabelThr() / 100.0 * axisMaximum) {
    if (t == 1) trace->DisplayMode(1);
    auto labels = trace->Labels();
    const int32_t index = labels->AddLabel(entry, data->XValue(top), y + axisMaximum / kLabelRaise);
    labels->Item(index)->Orientation(1);
  }
}

std::string CAnProcessing::MassFromTitle(const std::string& title) {
  std::string kept = title;
  if (auto at = kept.find(" amu"); at != std::string::npos) {
    kept.resize(at);
  } else if (auto da = kept.find(" Da"); da != std::string::npos) {
    kept.resize(da);
  }
  std::optional<double> second;
  if (auto to = kept.find(" to "); to != std::string::npos) {
    second = NumberAt(std::string_view(kept).substr(to + 4));
    kept.resize(to);
  } else if (auto slash = kept.find('/'); slash != std::string::npos) {
    second = NumberAt(std::string_view(kept).substr(slash + 1));
  }
  const auto blank = kept.rfind(' ');
  const double first = NumberAt(blank == std::string::npos ? std::string_view(kept) : std::string_view(kept).substr(blank + 1));
  return Format(second ? (first + *second) / 2.0 : first, "0.0");
}

}  // namespace velmora::losshunter
