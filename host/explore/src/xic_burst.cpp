#include "velmora/host/explore/xic_burst.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "velmora/framework/error.h"

namespace velmora::host {
namespace {

// The largest experiment kept in memory, in bytes of points held (20 bytes a point,
// about 28 while they are grouped): 1 GiB is about 53 million points, twice the
// survey points of the 1 GB benchmark run. A larger experiment is read per request.
constexpr size_t kKeptBytesLimit = size_t{1} << 30;
constexpr size_t kBytesPerPoint = sizeof(double) * 2 + sizeof(uint32_t);
// Average points per m/z bin: a narrow window visits a few bins of this many points.
constexpr size_t kPointsPerBin = 16;
constexpr size_t kMaxBins = size_t{1} << 22;

std::atomic<int> open_scopes{0};
std::atomic<size_t> reads{0};

struct Kept {
  std::weak_ptr<const data::DataFile> file;
  size_t sample = 0;
  size_t experiment = 0;
  std::shared_ptr<const ExperimentPoints> points;
};
std::mutex kept_mutex;
Kept kept;

void ReleaseKept() {
  std::shared_ptr<const ExperimentPoints> dropped;
  {
    std::lock_guard lock(kept_mutex);
    dropped = std::move(kept.points);
    kept = Kept{};
  }
  // `dropped` frees the points here, outside the lock.
}

// Frees a vector's memory now, not when it is destroyed.
template <typename T>
void Free(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

std::shared_ptr<const ExperimentPoints> ExperimentPoints::Read(const data::DataFile& file, size_t sample,
                                                               size_t experiment) {
  const auto& s = file.GetSample(sample);
  if (experiment >= s.Experiments().size()) throw Error::SubscriptOutOfRange();
  std::vector<size_t> scans;
  std::vector<uint32_t> cycle_of;
  size_t declared = 0;
  for (size_t c = 0; c < s.CycleCount(); ++c) {
    if (auto scan = s.ScanIndex(experiment, c)) {
      scans.push_back(*scan);
      cycle_of.push_back(static_cast<uint32_t>(c));
      declared += s.Scans()[*scan].point_count;
    }
  }

  // The walk gathers the points spectrum after spectrum (cycle order); grouping them
  // by m/z needs the whole experiment's m/z span, known only at the end.
  std::shared_ptr<ExperimentPoints> kept_points(new ExperimentPoints());
  ExperimentPoints& p = *kept_points;
  p.cycles_ = s.CycleCount();
  std::vector<double> mz;
  std::vector<double> intensity;
  std::vector<size_t> spectrum_start;  // points of scans[k]: [spectrum_start[k], spectrum_start[k + 1])
  mz.reserve(declared);
  intensity.reserve(declared);
  spectrum_start.reserve(scans.size() + 1);
  file.ForEachSpectrum(sample, scans, [&](size_t, const data::Spectrum& spectrum) {
    spectrum_start.push_back(mz.size());
    mz.insert(mz.end(), spectrum.mz.begin(), spectrum.mz.end());
    intensity.insert(intensity.end(), spectrum.intensity.begin(), spectrum.intensity.end());
  });
  spectrum_start.push_back(mz.size());
  reads.fetch_add(1, std::memory_order_relaxed);

  const size_t n = mz.size();
  size_t bins = 1;
  if (n > 0) {
    // Each spectrum is ascending, so its ends give the span.
    double lowest = mz.front();
    double highest = mz.front();
    for (size_t k = 0; k + 1 < spectrum_start.size(); ++k) {
      if (spectrum_start[k] == spectrum_start[k + 1]) continue;
      lowest = std::min(lowest, mz[spectrum_start[k]]);
      highest = std::max(highest, mz[spectrum_start[k + 1] - 1]);
    }
    p.lowest_ = lowest;
    if (highest > lowest) {
      bins = std::clamp<size_t>(n / kPointsPerBin, 1, kMaxBins);
      p.scale_ = static_cast<double>(bins) / (highest - lowest);
    }
  }
  p.bin_start_.assign(bins + 1, 0);
  for (double m : mz) ++p.bin_start_[p.BinOf(m) + 1];
  for (size_t b = 0; b < bins; ++b) p.bin_start_[b + 1] += p.bin_start_[b];

  // A stable scatter into the bins: within a bin the points stay in cycle order and,
  // within a cycle, in the spectrum's order, which is what keeps every cycle's sum in
  // the order SumInWindow adds. Intensities and cycles first, then m/z, so that the
  // gathered arrays are freed as soon as they are no longer needed.
  std::vector<size_t> next(p.bin_start_.begin(), p.bin_start_.end() - 1);
  p.intensity_.resize(n);
  p.cycle_.resize(n);
  for (size_t k = 0; k + 1 < spectrum_start.size(); ++k) {
    for (size_t i = spectrum_start[k]; i < spectrum_start[k + 1]; ++i) {
      const size_t to = next[p.BinOf(mz[i])]++;
      p.intensity_[to] = intensity[i];
      p.cycle_[to] = cycle_of[k];
    }
  }
  Free(intensity);
  std::copy(p.bin_start_.begin(), p.bin_start_.end() - 1, next.begin());
  p.mz_.resize(n);
  for (double m : mz) p.mz_[next[p.BinOf(m)]++] = m;
  return kept_points;
}

size_t ExperimentPoints::BinOf(double mz) const noexcept {
  const size_t last = bin_start_.size() - 2;
  const double at = (mz - lowest_) * scale_;
  // Comparisons before the conversion: an infinite or huge window end must not
  // overflow it. Monotone in m/z, which the summing order relies on.
  if (!(at > 0.0)) return 0;
  if (at >= static_cast<double>(last)) return last;
  return static_cast<size_t>(at);
}

std::vector<double> ExperimentPoints::Xic(double low, double high) const {
  std::vector<double> y(cycles_, 0.0);
  if (!(low <= high) || mz_.empty()) return y;
  const size_t first = BinOf(low);
  const size_t last = BinOf(high);
  for (size_t i = bin_start_[first]; i < bin_start_[last + 1]; ++i) {
    const double m = mz_[i];
    if (m >= low && m <= high) y[cycle_[i]] += intensity_[i];
  }
  return y;
}

void ExperimentPoints::ForEachPointByMz(const std::vector<char>& take,
                                        const std::function<void(double, double)>& visit) const {
  // A bin's points are in cycle order; a stable sort of the bin by m/z gives the
  // bin's share of the global stable order, and bins follow each other in m/z.
  std::vector<std::pair<double, double>> bin;
  for (size_t b = 0; b + 1 < bin_start_.size(); ++b) {
    bin.clear();
    for (size_t i = bin_start_[b]; i < bin_start_[b + 1]; ++i) {
      if (cycle_[i] < take.size() && take[cycle_[i]] != 0) bin.emplace_back(mz_[i], intensity_[i]);
    }
    std::stable_sort(bin.begin(), bin.end(), [](const auto& a, const auto& c) { return a.first < c.first; });
    for (const auto& [m, y] : bin) visit(m, y);
  }
}

size_t ExperimentPoints::Bytes() const noexcept {
  return mz_.capacity() * sizeof(double) + intensity_.capacity() * sizeof(double) +
         cycle_.capacity() * sizeof(uint32_t) + bin_start_.capacity() * sizeof(size_t);
}

XicBurstScope::XicBurstScope() { open_scopes.fetch_add(1); }

XicBurstScope::~XicBurstScope() {
  if (open_scopes.fetch_sub(1) == 1) ReleaseKept();
}

std::shared_ptr<const ExperimentPoints> ExperimentPointsFor(const std::shared_ptr<const data::DataFile>& file,
                                                            size_t sample, size_t experiment) {
  if (open_scopes.load() == 0 || !file) return nullptr;
  {
    std::lock_guard lock(kept_mutex);
    if (kept.points && kept.file.lock() == file && kept.sample == sample && kept.experiment == experiment) {
      return kept.points;
    }
  }
  const auto& s = file->GetSample(sample);
  if (experiment >= s.Experiments().size()) throw Error::SubscriptOutOfRange();
  size_t declared = 0;
  for (size_t c = 0; c < s.CycleCount(); ++c) {
    if (auto scan = s.ScanIndex(experiment, c)) declared += s.Scans()[*scan].point_count;
  }
  if (declared > kKeptBytesLimit / kBytesPerPoint) return nullptr;
  // The experiment kept before goes first, so two are never held at once.
  ReleaseKept();
  auto points = ExperimentPoints::Read(*file, sample, experiment);
  std::lock_guard lock(kept_mutex);
  kept = Kept{file, sample, experiment, points};
  return points;
}

size_t ExperimentPointReads() noexcept { return reads.load(std::memory_order_relaxed); }

}  // namespace velmora::host
