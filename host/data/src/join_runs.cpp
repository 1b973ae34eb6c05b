#include "velmora/host/data/join.h"

#include <algorithm>
#include <fmt/format.h>

#include "velmora/framework/error.h"

namespace velmora::data {
namespace {

// A few points across the survey window carry a baseline scan's current: an empty
// scan would be a scan without points, which readers treat differently.
constexpr size_t kBaselinePoints = 4;

double MedianSurveyInterval(const Sample& s) {
  std::vector<double> steps;
  const auto& t = s.CycleTimes();
  for (size_t i = 1; i < t.size(); ++i) steps.push_back(t[i] - t[i - 1]);
  if (steps.empty()) return 1.0 / 60.0;
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
  const double step = steps[steps.size() / 2];
  return step > 0 ? step : 1.0 / 60.0;
}

std::string Tagged(const std::string& id, size_t run) {
  return id.empty() ? id : fmt::format("{} injection={}", id, run + 1);
}

// The traces of every run (ADC channels or stored chromatograms, `list`), joined by
// their `key` in the order they first appear: run r contributes the points that its
// offset moves into its own stretch of the joined time, [slots[r], slots[r + 1]),
// in time order. A run's traces usually reach beyond its scans (a run cut from a
// longer acquisition keeps the whole acquisition's TIC), and unclipped they would
// run into the neighbouring injections and before the start of the file. A run that
// lacks a trace leaves its stretch of that trace empty; the other runs keep theirs.
template <class Trace>
std::vector<Trace> JoinTraces(const std::vector<std::shared_ptr<const DataFile>>& runs,
                              const std::vector<double>& offsets, const std::vector<double>& slots,
                              const std::vector<Trace>& (Sample::*list)() const, std::string Trace::*key,
                              std::vector<double> Trace::*values) {
  std::vector<Trace> joined;
  for (size_t r = 0; r < runs.size(); ++r) {
    std::vector<const Trace*> taken;  // a run's second trace under one key would interleave with its first
    for (const Trace& trace : (runs[r]->GetSample(0).*list)()) {
      if (std::any_of(taken.begin(), taken.end(), [&](const Trace* t) { return t->*key == trace.*key; })) continue;
      taken.push_back(&trace);
      auto all = std::find_if(joined.begin(), joined.end(), [&](const Trace& x) { return x.*key == trace.*key; });
      if (all == joined.end()) {
        Trace empty = trace;
        empty.time_minutes.clear();
        (empty.*values).clear();
        joined.push_back(std::move(empty));
        all = joined.end() - 1;
      }
      const bool last = r + 1 == runs.size();
      std::vector<std::pair<double, double>> points;
      const std::vector<double>& from = trace.*values;
      for (size_t i = 0; i < trace.time_minutes.size() && i < from.size(); ++i) {
        const double t = trace.time_minutes[i] + offsets[r];
        if (t >= slots[r] && (last ? t <= slots[r + 1] : t < slots[r + 1])) points.emplace_back(t, from[i]);
      }
      std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [t, v] : points) {
        all->time_minutes.push_back(t);
        ((*all).*values).push_back(v);
      }
    }
  }
  return joined;
}

}  // namespace

JoinedRuns::JoinedRuns(std::filesystem::path path, std::vector<std::shared_ptr<const DataFile>> runs)
    : DataFile(std::move(path), OpenOptions{}), runs_(std::move(runs)) {}

std::shared_ptr<const JoinedRuns> JoinedRuns::Join(std::vector<std::shared_ptr<const DataFile>> runs,
                                                   const JoinOptions& options) {
  if (runs.empty()) throw Error(err::kInvalidCall, "There are no runs to join");
  if (!(options.gap_minutes > 0) || !(options.baseline_counts >= 0)) {
    throw Error(err::kInvalidCall, "The baseline gap must be longer than 0 minutes and its level not negative");
  }
  for (const auto& run : runs) {
    if (run->SampleCount() == 0 || run->GetSample(0).CycleCount() == 0) {
      throw Error(err::kInvalidCall, "Cannot join " + run->Path().string() + ": it has no survey scans");
    }
  }
  auto joined = std::make_shared<JoinedRuns>(runs.front()->Path(), runs);
  const Sample& first = runs.front()->GetSample(0);
  const auto survey = std::find_if(first.Scans().begin(), first.Scans().end(), [](const ScanInfo& s) { return s.ms_level == 1; });
  joined->baseline_ = *survey;
  joined->baseline_counts_ = options.baseline_counts;
  ScanInfo& base = joined->baseline_;
  base.precursor.reset();
  base.point_count = kBaselinePoints;
  base.total_ion_current = options.baseline_counts;
  base.tic_recorded = survey->tic_recorded;
  base.base_peak_intensity = options.baseline_counts / kBaselinePoints;
  const double low = base.scan_window ? base.scan_window->low : 100.0;
  const double high = base.scan_window ? base.scan_window->high : 1000.0;
  base.base_peak_mz = low;
  base.observed_range = MzRange{low, low + (high - low) * (kBaselinePoints - 1) / kBaselinePoints};

  std::vector<ScanInfo> scans;
  size_t baseline_count = 0;
  double clock = 0.0;  // the time of the last scan written
  auto add_baseline = [&](double from, double until, double step) {
    for (double t = from; t < until - step / 2; t += step) {
      ScanInfo s = base;
      s.time_minutes = t;
      s.native_id = fmt::format("baseline={}", ++baseline_count);
      s.description = base.description;
      scans.push_back(std::move(s));
      joined->sources_.push_back({kBaseline, 0});
      clock = t;
    }
  };
  std::string name;
  // Where each run's stretch of the joined time begins: where the baseline before it
  // starts (the first scan after the previous run's last), 0 for the first run; the
  // last stretch ends with the file's last scan.
  std::vector<double> slots;
  for (size_t r = 0; r < runs.size(); ++r) {
    const Sample& s = runs[r]->GetSample(0);
    const double step = MedianSurveyInterval(s);
    slots.push_back(r == 0 ? 0.0 : clock + step);
    add_baseline(r == 0 ? 0.0 : clock + step, (r == 0 ? 0.0 : clock) + options.gap_minutes, step);
    const double offset = clock + step - s.Scans().front().time_minutes;
    joined->offsets_.push_back(offset);
    for (size_t i = 0; i < s.Scans().size(); ++i) {
      ScanInfo info = s.Scans()[i];
      info.time_minutes += offset;
      info.native_id = Tagged(info.native_id, r);
      if (info.precursor) info.precursor->spectrum_ref = Tagged(info.precursor->spectrum_ref, r);
      clock = std::max(clock, info.time_minutes);
      scans.push_back(std::move(info));
      joined->sources_.push_back({r, i});
    }
    if (r + 1 == runs.size()) add_baseline(clock + step, clock + options.gap_minutes, step);
    name += (r ? "+" : "") + s.Name();
  }

  slots.push_back(clock);
  std::vector<AdcChannel> adc =
      JoinTraces(runs, joined->offsets_, slots, &Sample::AdcChannels, &AdcChannel::name, &AdcChannel::value);
  std::vector<StoredChromatogram> chromatograms = JoinTraces(
      runs, joined->offsets_, slots, &Sample::Chromatograms, &StoredChromatogram::id, &StoredChromatogram::intensity);
  Sample sample(options.name.empty() ? name : options.name, std::move(scans), std::move(adc),
                first.AcquisitionMethodName());
  sample.SetChromatograms(std::move(chromatograms));
  joined->samples_.push_back(std::move(sample));
  return joined;
}

Spectrum JoinedRuns::Decode(size_t sample, size_t scan) const {
  const Sample& s = GetSample(sample);
  if (scan >= sources_.size()) throw Error::SubscriptOutOfRange();
  const Source& from = sources_[scan];
  Spectrum out;
  out.info = s.Scans()[scan];
  if (from.run == kBaseline) {
    const double low = baseline_.observed_range->low;
    const double high = baseline_.observed_range->high;
    for (size_t i = 0; i < kBaselinePoints; ++i) {
      out.mz.push_back(low + (high - low) * static_cast<double>(i) / (kBaselinePoints - 1));
      out.intensity.push_back(baseline_counts_ / kBaselinePoints);
    }
    return out;
  }
  const auto spectrum = runs_[from.run]->ReadSpectrum(0, from.scan);
  out.mz = spectrum->mz;
  out.intensity = spectrum->intensity;
  out.extra_arrays = spectrum->extra_arrays;
  return out;
}

}  // namespace velmora::data
