#include "velmora/host/explore/data_sources.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/host/explore/xic_burst.h"

namespace velmora::host {
std::shared_ptr<const data::DataFile> OpenDataFile(const std::string& path) {
  if (path.empty()) throw Error::ObjectNotSet();
  return data::OpenDataFile(path);
}

SampleRef OpenSampleRef(const std::string& path, int32_t sample) {
  auto file = OpenDataFile(path);
  if (sample < 1 || static_cast<size_t>(sample) > file->SampleCount()) {
    throw Error::SubscriptOutOfRange();
  }
  return SampleRef{std::move(file), static_cast<size_t>(sample - 1)};
}

std::vector<size_t> ExperimentsOf(const SampleRef& sample, int32_t period, int32_t experiment) {
  if (period != 0 && period != -1) throw Error::SubscriptOutOfRange();
  const size_t count = sample.Get().Experiments().size();
  std::vector<size_t> experiments;
  if (experiment == -1) {
    for (size_t e = 0; e < count; ++e) experiments.push_back(e);
    return experiments;
  }
  if (experiment < 0 || static_cast<size_t>(experiment) >= count) throw Error::SubscriptOutOfRange();
  experiments.push_back(static_cast<size_t>(experiment));
  return experiments;
}

std::vector<double> CycleAxis(const SampleRef& sample, const std::vector<size_t>& experiments) {
  const auto& s = sample.Get();
  std::vector<double> x = s.CycleTimes();
  if (experiments.size() != 1) return x;
  const size_t e = experiments.front();
  for (size_t c = 0; c < x.size(); ++c) {
    if (auto scan = s.ScanIndex(e, c)) x[c] = s.Scans()[*scan].time_minutes;
  }
  // A dependent scan's own time can never precede its cycle's survey scan, but a
  // damaged file might say otherwise; the axis must stay ascending for XToIndex.
  for (size_t c = 1; c < x.size(); ++c) x[c] = std::max(x[c], x[c - 1]);
  return x;
}

PointSeries TicOf(const SampleRef& sample, const std::vector<size_t>& experiments) {
  const auto& s = sample.Get();
  std::vector<double> y(s.CycleCount(), 0.0);
  for (size_t e : experiments) {
    const auto tic = s.Tic(e);
    for (size_t c = 0; c < y.size() && c < tic.size(); ++c) y[c] += tic[c];
  }
  return PointSeries(CycleAxis(sample, experiments), std::move(y));
}

namespace {

// The time axis of one experiment, kept for the experiment last asked for: a script
// that reads an experiment's scans one cycle after the other (LossHunter reads every
// dependent spectrum of a run) would otherwise rebuild the whole axis for each scan,
// and one that draws an XIC per row of a table for each XIC.
// The file's samples never change while it is open, so the axis stays valid for as
// long as the same file object lives.
std::shared_ptr<const std::vector<double>> ExperimentAxis(const SampleRef& sample, size_t experiment) {
  struct Cached {
    std::weak_ptr<const data::DataFile> file;
    size_t sample = 0;
    size_t experiment = 0;
    std::shared_ptr<const std::vector<double>> axis;
  };
  static std::mutex mutex;
  static Cached cached;
  {
    std::lock_guard lock(mutex);
    if (cached.axis && cached.file.lock() == sample.file && cached.sample == sample.sample &&
        cached.experiment == experiment) {
      return cached.axis;
    }
  }
  auto axis = std::make_shared<const std::vector<double>>(CycleAxis(sample, {experiment}));
  std::lock_guard lock(mutex);
  cached = Cached{sample.file, sample.sample, experiment, axis};
  return axis;
}

}  // namespace

PointSeries XicOf(const SampleRef& sample, const std::vector<size_t>& experiments, double low,
                  double high) {
  const auto& s = sample.Get();
  if (experiments.size() == 1) {
    // Within a script's burst of requests, from the experiment's points read once.
    if (auto kept = ExperimentPointsFor(sample.file, sample.sample, experiments.front())) {
      // The XICs of a burst share their experiment's time axis.
      return PointSeries(ExperimentAxis(sample, experiments.front()), kept->Xic(low, high));
    }
  }
  std::vector<double> y(s.CycleCount(), 0.0);
  for (size_t e : experiments) {
    for (size_t c = 0; c < y.size(); ++c) {
      if (auto spectrum = sample.file->ReadSpectrum(sample.sample, e, c)) {
        y[c] += SumInWindow(*spectrum, low, high);
      }
    }
  }
  return PointSeries(CycleAxis(sample, experiments), std::move(y));
}

namespace {

// Points fed in ascending m/z become groups: a group is anchored at its first m/z,
// so that a long run of close points cannot chain into one wide peak, and takes
// every point up to 1 ppm above the anchor; it is shown at its intensity-weighted
// m/z with the summed intensity.
class OnePpmGroups {
 public:
  void Add(double mz, double intensity) {
    if (count_ == 0 || !(mz <= limit_)) {
      Flush();
      limit_ = mz + mz * 1e-6;
    }
    total_ += intensity;
    weighted_ += mz * intensity;
    plain_ += mz;
    ++count_;
  }
  PointSeries Finish() {
    Flush();
    return std::move(sum_);
  }

 private:
  void Flush() {
    if (count_ == 0) return;
    sum_.Append(total_ > 0.0 ? weighted_ / total_ : plain_ / static_cast<double>(count_), total_);
    total_ = weighted_ = plain_ = 0.0;
    count_ = 0;
  }

  PointSeries sum_;
  double limit_ = 0.0;
  double total_ = 0.0;
  double weighted_ = 0.0;
  double plain_ = 0.0;
  size_t count_ = 0;
};

}  // namespace

PointSeries SumSpectra(const std::vector<std::shared_ptr<const data::Spectrum>>& spectra) {
  if (spectra.size() == 1) return PointSeries(spectra.front()->mz, spectra.front()->intensity);
  std::vector<std::pair<double, double>> points;
  for (const auto& s : spectra) {
    for (size_t i = 0; i < s->mz.size(); ++i) points.emplace_back(s->mz[i], s->intensity[i]);
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  OnePpmGroups groups;
  for (const auto& [mz, intensity] : points) groups.Add(mz, intensity);
  return groups.Finish();
}

namespace {

// The sum of the spectra of `cycles` (not empty, ascending, each with a scan of
// `experiment`) from the experiment's kept points: the same spectra in the same order as
// SumSpectra takes them, so the same sum.
SelectedSpectrum SumOfKept(const ExperimentPoints& kept, const data::Sample& s, size_t experiment,
                           const std::vector<size_t>& cycles) {
  SelectedSpectrum result;
  std::vector<char> take(s.CycleCount(), 0);
  result.centroided = true;
  for (size_t c : cycles) {
    const data::ScanInfo& info = s.Scans()[*s.ScanIndex(experiment, c)];
    if (result.scans == 0) result.first_minutes = info.time_minutes;
    result.last_minutes = info.time_minutes;
    result.centroided = result.centroided && info.centroided;
    take[c] = 1;
    ++result.scans;
  }
  if (result.scans == 1) {
    kept.ForEachPointByMz(take, [&](std::span<const std::pair<double, double>> run) {
      for (const auto& [mz, intensity] : run) result.points.Append(mz, intensity);
    });
  } else {
    OnePpmGroups groups;
    kept.ForEachPointByMz(take, [&](std::span<const std::pair<double, double>> run) {
      for (const auto& [mz, intensity] : run) groups.Add(mz, intensity);
    });
    result.points = groups.Finish();
  }
  return result;
}

}  // namespace

SelectedSpectrum SelectSpectrumOf(const SampleRef& sample, size_t experiment, double start_seconds,
                                  double end_seconds) {
  const auto& s = sample.Get();
  if (experiment >= s.Experiments().size()) throw Error::SubscriptOutOfRange();
  const double start = std::min(start_seconds, end_seconds) / 60.0;
  const double end = std::max(start_seconds, end_seconds) / 60.0;
  SelectedSpectrum result;
  std::vector<std::shared_ptr<const data::Spectrum>> picked;
  auto take = [&](size_t cycle) {
    if (auto spectrum = sample.file->ReadSpectrum(sample.sample, experiment, cycle)) {
      if (picked.empty()) result.first_minutes = spectrum->info.time_minutes;
      result.last_minutes = spectrum->info.time_minutes;
      picked.push_back(std::move(spectrum));
    }
  };
  const auto shared_axis = ExperimentAxis(sample, experiment);
  const std::vector<double>& axis = *shared_axis;
  if (axis.empty()) return result;
  if (start == end) {
    // The cycle nearest in time, accepted when the time lies within half a cycle of
    // it; a cycle in which the experiment has no scan gives nothing rather than its
    // neighbour's scan, which would then be read twice. Nearest as XToIndex mode 1:
    // the lower cycle on a tie.
    const auto above = static_cast<size_t>(std::lower_bound(axis.begin(), axis.end(), start) - axis.begin());
    size_t c = 0;
    if (above == 0) {
      c = 0;
    } else if (above == axis.size()) {
      c = axis.size() - 1;
    } else {
      c = axis[above] - start < start - axis[above - 1] ? above : above - 1;
    }
    double half = 0.0;
    if (axis.size() == 1) {
      half = std::numeric_limits<double>::infinity();
    } else if (start >= axis[c]) {
      half = (c + 1 < axis.size() ? axis[c + 1] - axis[c] : axis[c] - axis[c - 1]) / 2.0;
    } else {
      half = (c > 0 ? axis[c] - axis[c - 1] : axis[c + 1] - axis[c]) / 2.0;
    }
    if (std::fabs(start - axis[c]) <= half) take(c);
  } else {
    // The cycles whose scan of the experiment lies in [start, end].
    std::vector<size_t> inside;
    size_t scans = 0;
    for (size_t c = 0; c < axis.size(); ++c) {
      auto scan = s.ScanIndex(experiment, c);
      if (!scan) continue;
      ++scans;
      const double t = s.Scans()[*scan].time_minutes;
      if (t >= start && t <= end) inside.push_back(c);
    }
    // Within a script's burst, a sum over most of the run comes from the
    // experiment's points read once; a few scans are cheaper read as they are than
    // the whole experiment kept for them.
    if (!inside.empty() && 2 * inside.size() >= scans) {
      if (auto kept = ExperimentPointsFor(sample.file, sample.sample, experiment)) {
        return SumOfKept(*kept, s, experiment, inside);
      }
    }
    for (size_t c : inside) take(c);
  }
  result.scans = picked.size();
  if (picked.empty()) return result;
  result.centroided = std::all_of(picked.begin(), picked.end(),
                                  [](const auto& p) { return p->info.centroided; });
  result.points = SumSpectra(picked);
  return result;
}

std::string SourceTitle(const SampleRef& sample) {
  return "Sample " + std::to_string(sample.sample + 1) + " (" + sample.Get().Name() + ") of " +
         sample.file->Path().filename().string();
}

std::string ScanTitle(const SampleRef& sample, const std::vector<size_t>& experiments) {
  if (experiments.size() != 1) return "All";
  return sample.Get().Experiments()[experiments.front()].scan_description;
}

}  // namespace velmora::host
