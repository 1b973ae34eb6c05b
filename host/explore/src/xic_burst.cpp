#include "velmora/host/explore/xic_burst.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "velmora/framework/error.h"

namespace velmora::host {
namespace {

// The largest experiment kept in memory, in bytes of points held (20 bytes a point):
// 1 GiB is about 53 million points, twice the survey points of the 1 GB benchmark
// run. A larger experiment is read per request.
constexpr size_t kKeptBytesLimit = size_t{1} << 30;
constexpr size_t kBytesPerPoint = sizeof(double) * 2 + sizeof(uint32_t);
// Points go into their bin straight from the walk, and a spectrum's points (m/z
// ascending) visit the bins in order: each bin keeps a few cache lines open for
// writing, so up to a thousand bins fill at the speed of a stream of writes, where
// tens of thousands would miss the cache on every point. A narrow window then
// visits a bin or two of some ten thousand points, still nothing beside the walk.
constexpr size_t kPointsPerBin = 4096;
constexpr size_t kMaxBins = 1024;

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

}  // namespace

std::shared_ptr<const ExperimentPoints> ExperimentPoints::Read(const data::DataFile& file, size_t sample,
                                                               size_t experiment) {
  const auto& s = file.GetSample(sample);
  if (experiment >= s.Experiments().size()) throw Error::SubscriptOutOfRange();
  std::vector<size_t> scans;
  std::vector<uint32_t> cycle_of;
  size_t declared = 0;
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (size_t c = 0; c < s.CycleCount(); ++c) {
    if (auto scan = s.ScanIndex(experiment, c)) {
      scans.push_back(*scan);
      cycle_of.push_back(static_cast<uint32_t>(c));
      const data::ScanInfo& info = s.Scans()[*scan];
      declared += info.point_count;
      if (const auto& range = info.observed_range ? info.observed_range : info.scan_window) {
        low = std::min(low, range->low);
        high = std::max(high, range->high);
      }
    }
  }
  std::shared_ptr<ExperimentPoints> kept_points(new ExperimentPoints());
  ExperimentPoints& p = *kept_points;
  p.cycles_ = s.CycleCount();
  // The bins span what the scans say they hold; only how evenly the points spread
  // over the bins depends on it, never which points a window finds.
  size_t bins = 1;
  if (std::isfinite(low) && std::isfinite(high) && high > low) {
    bins = std::clamp<size_t>(declared / kPointsPerBin, 1, kMaxBins);
    p.lowest_ = low;
    p.scale_ = static_cast<double>(bins) / (high - low);
  }
  p.bins_.resize(bins);
  p.blocks_.reserve(declared / Block::kPoints + bins);
  // The block each bin is filling, in one small array the walk keeps in cache.
  std::vector<Block*> open(bins, nullptr);
  size_t k = 0;
  file.ForEachSpectrum(sample, scans, [&](size_t, const data::Spectrum& spectrum) {
    const uint32_t cycle = cycle_of[k++];
    for (size_t i = 0; i < spectrum.mz.size(); ++i) {
      const size_t b = p.BinOf(spectrum.mz[i]);
      Block* block = open[b];
      if (block == nullptr || block->count == Block::kPoints) block = open[b] = p.NewBlock(b);
      block->mz[block->count] = spectrum.mz[i];
      block->intensity[block->count] = spectrum.intensity[i];
      block->cycle[block->count] = cycle;
      ++block->count;
    }
    p.points_ += spectrum.mz.size();
  });
  reads.fetch_add(1, std::memory_order_relaxed);
  return kept_points;
}

ExperimentPoints::Block* ExperimentPoints::NewBlock(size_t bin) {
  bins_[bin].push_back(static_cast<uint32_t>(blocks_.size()));
  blocks_.push_back(std::make_unique_for_overwrite<Block>());
  blocks_.back()->count = 0;
  return blocks_.back().get();
}

size_t ExperimentPoints::BinOf(double mz) const noexcept {
  const size_t last = bins_.size() - 1;
  const double at = (mz - lowest_) * scale_;
  // Comparisons before the conversion: an infinite or huge window end must not
  // overflow it. Monotone in m/z, which the summing order relies on.
  if (!(at > 0.0)) return 0;
  if (at >= static_cast<double>(last)) return last;
  return static_cast<size_t>(at);
}

std::vector<double> ExperimentPoints::Xic(double low, double high) const {
  std::vector<double> y(cycles_, 0.0);
  if (!(low <= high)) return y;
  const size_t last = BinOf(high);
  for (size_t b = BinOf(low); b <= last; ++b) {
    for (uint32_t index : bins_[b]) {
      const Block& block = *blocks_[index];
      for (size_t i = 0; i < block.count; ++i) {
        const double m = block.mz[i];
        if (m >= low && m <= high) y[block.cycle[i]] += block.intensity[i];
      }
    }
  }
  return y;
}

void ExperimentPoints::ForEachPointByMz(const std::vector<char>& take,
                                        const std::function<void(double, double)>& visit) const {
  // A bin's points are in cycle order; a stable sort of the bin by m/z gives the
  // bin's share of the global stable order, and bins follow each other in m/z.
  std::vector<std::pair<double, double>> points;
  for (const auto& bin : bins_) {
    points.clear();
    for (uint32_t index : bin) {
      const Block& block = *blocks_[index];
      for (size_t i = 0; i < block.count; ++i) {
        if (block.cycle[i] < take.size() && take[block.cycle[i]] != 0) {
          points.emplace_back(block.mz[i], block.intensity[i]);
        }
      }
    }
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& c) { return a.first < c.first; });
    for (const auto& [m, y] : points) visit(m, y);
  }
}

size_t ExperimentPoints::Bytes() const noexcept {
  size_t bytes = blocks_.size() * sizeof(Block) + bins_.capacity() * sizeof(bins_[0]);
  for (const auto& bin : bins_) bytes += bin.capacity() * sizeof(uint32_t);
  return bytes;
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
