#include "velmora/host/explore/xic_burst.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include <sys/mman.h>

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
  // Every bin's last block may be partly filled; the file's declared counts are a
  // guide only (a damaged file may hold more), so more mappings follow if needed.
  const size_t expected = declared / Block::kPoints + bins;
  p.blocks_.reserve(expected);
  // The block each bin is filling, in one small array the walk keeps in cache.
  std::vector<Block*> open(bins, nullptr);
  size_t k = 0;
  file.ForEachSpectrum(sample, scans, [&](size_t, const data::Spectrum& spectrum) {
    const uint32_t cycle = cycle_of[k++];
    for (size_t i = 0; i < spectrum.mz.size(); ++i) {
      const size_t b = p.BinOf(spectrum.mz[i]);
      Block* block = open[b];
      if (block == nullptr || block->count == Block::kPoints) block = open[b] = p.NewBlock(b, expected);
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

ExperimentPoints::Mapping::Mapping(size_t blocks) {
  // Whole 2 MB pages, and one more to align the start to one.
  constexpr size_t kHugePage = size_t{2} << 20;
  bytes_ = (blocks * sizeof(Block) + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
  base_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base_ == MAP_FAILED) {
    base_ = nullptr;
    throw std::bad_alloc();
  }
  const auto at = reinterpret_cast<uintptr_t>(base_);
  const uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
#ifdef MADV_HUGEPAGE
  // Advice only: where the kernel has no large pages to give, 4 kB pages serve.
  madvise(reinterpret_cast<void*>(aligned), bytes_ - (aligned - at), MADV_HUGEPAGE);
#endif
  first_ = reinterpret_cast<std::byte*>(aligned);
  capacity_ = (bytes_ - (aligned - at)) / sizeof(Block);
}

ExperimentPoints::Mapping::~Mapping() {
  if (base_ != nullptr) munmap(base_, bytes_);
}

ExperimentPoints::Block* ExperimentPoints::NewBlock(size_t bin, size_t expected) {
  Block* block = mappings_.empty() ? nullptr : mappings_.back()->Take();
  if (block == nullptr) {
    // The first mapping holds what the file declares; any later one a sixteenth more.
    const size_t blocks = mappings_.empty() ? std::max<size_t>(expected, 1) : expected / 16 + 64;
    mappings_.push_back(std::make_unique<Mapping>(blocks));
    block = mappings_.back()->Take();
  }
  bins_[bin].push_back(static_cast<uint32_t>(blocks_.size()));
  blocks_.push_back(block);
  return block;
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

namespace {

using Point = std::pair<double, double>;  // m/z, intensity

bool ByMz(const Point& a, const Point& b) noexcept { return a.first < b.first; }

}  // namespace

// A bin of a whole run holds tens of thousands of points, each scan's few in order
// but the scans interleaved: a merge sort of it was most of the time a whole-run
// spectrum took. Distribution into buckets by a function of m/z that never falls
// keeps equal m/z together and in their order; each bucket is then put in order on
// its own, stably, so the result is the stable sort's to the last point.
void StableSortByMz(std::vector<Point>& points, std::vector<Point>& scratch, std::vector<uint32_t>& starts) {
  constexpr size_t kPerBucket = 4;
  // Above this a bucket (a mass that recurs in every scan) is merge-sorted.
  constexpr size_t kInsertionLimit = 32;
  const size_t n = points.size();
  if (n <= kInsertionLimit) {
    std::stable_sort(points.begin(), points.end(), ByMz);
    return;
  }
  double lowest = points.front().first;
  double highest = lowest;
  for (const auto& p : points) {
    lowest = std::min(lowest, p.first);
    highest = std::max(highest, p.first);
  }
  const size_t buckets = n / kPerBucket;
  const double scale = static_cast<double>(buckets) / (highest - lowest);
  if (!std::isfinite(lowest) || !std::isfinite(highest) || !(scale > 0.0) || !std::isfinite(scale)) {
    // NaN m/z, an infinite or a zero span: nothing to gain, and the bucket
    // arithmetic would not hold.
    std::stable_sort(points.begin(), points.end(), ByMz);
    return;
  }
  const auto bucket_of = [&](double mz) {
    const double at = (mz - lowest) * scale;  // rises with m/z, from 0
    return at < static_cast<double>(buckets - 1) ? static_cast<size_t>(at) : buckets - 1;
  };
  starts.assign(buckets + 1, 0);
  for (const auto& p : points) ++starts[bucket_of(p.first) + 1];
  for (size_t b = 1; b <= buckets; ++b) starts[b] += starts[b - 1];
  scratch.resize(n);
  {
    std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
    for (const auto& p : points) scratch[next[bucket_of(p.first)]++] = p;
  }
  for (size_t b = 0; b < buckets; ++b) {
    const auto first = scratch.begin() + starts[b];
    const auto last = scratch.begin() + starts[b + 1];
    if (last - first > static_cast<std::ptrdiff_t>(kInsertionLimit)) {
      std::stable_sort(first, last, ByMz);
      continue;
    }
    // Insertion: a point moves only past points of strictly higher m/z.
    for (auto it = first + (first != last); it < last; ++it) {
      const Point p = *it;
      auto hole = it;
      for (; hole != first && p.first < (hole - 1)->first; --hole) *hole = *(hole - 1);
      *hole = p;
    }
  }
  points.swap(scratch);
}

void ExperimentPoints::ForEachPointByMz(const std::vector<char>& take,
                                        const std::function<void(std::span<const Point>)>& visit) const {
  // A bin's points are in cycle order; a stable sort of the bin by m/z gives the
  // bin's share of the global stable order, and bins follow each other in m/z.
  std::vector<Point> points;
  std::vector<Point> scratch;
  std::vector<uint32_t> starts;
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
    StableSortByMz(points, scratch, starts);
    if (!points.empty()) visit(points);
  }
}

size_t ExperimentPoints::Bytes() const noexcept {
  size_t bytes = blocks_.capacity() * sizeof(Block*) + bins_.capacity() * sizeof(bins_[0]);
  for (const auto& mapping : mappings_) bytes += mapping->Bytes();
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
