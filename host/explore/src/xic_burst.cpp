#include "velmora/host/explore/xic_burst.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <new>

#include <sys/mman.h>

#include "velmora/framework/error.h"

namespace velmora::host {
namespace {

// The largest experiment kept in memory: 1 GiB at 17 bytes a point (a 64-bit m/z,
// a 64-bit intensity, a share of the cycles' places) is about 63 million points,
// three times the survey points of the 1 GB benchmark run. A larger experiment is
// read per request.
constexpr size_t kKeptBytesLimit = size_t{1} << 30;
constexpr size_t kMostBytesPerPoint = 17;
// Bins: a window visits the bins it touches, and in each the points of every cycle;
// each bin keeps the place of each cycle's points (4 bytes). About four points of a
// spectrum in a bin keep those places at a byte a point, and a narrow window then
// reads some hundred thousand points of one bin: little beside the walk. Up to a
// thousand bins fill at the speed of a stream of writes (a spectrum's points, m/z
// ascending, visit the bins in order and each keeps a few cache lines open).
constexpr size_t kPointsPerRun = 4;
constexpr size_t kMaxBins = 1024;
constexpr size_t kBlockPoints = 4096;
// From this many points on, a whole-run spectrum is put in order on two threads.
constexpr size_t kTwoThreadPoints = size_t{1} << 20;

template <typename Intensity>
struct Block {
  double mz[kBlockPoints];
  Intensity intensity[kBlockPoints];
};

template <typename Intensity>
Block<Intensity>& BlockAt(std::byte* at) noexcept {
  return *std::launder(reinterpret_cast<Block<Intensity>*>(at));
}

template <typename Intensity>
const Block<Intensity>& BlockAt(const std::byte* at) noexcept {
  return *std::launder(reinterpret_cast<const Block<Intensity>*>(at));
}

bool FloatsExactly(const std::vector<double>& values) noexcept {
  bool exact = true;
  for (double v : values) exact &= static_cast<double>(static_cast<float>(v)) == v;
  return exact;
}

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

// One anonymous mapping that blocks are carved from, in order. The kept points are
// hundreds of megabytes written once, front to back: taken from a few large
// mappings the kernel may back with 2 MB pages, they cost a few hundred page faults
// instead of one for every 4 kB.
struct ExperimentPoints::Mapping {
  Mapping(size_t blocks, size_t block_bytes) : block_bytes(block_bytes) {
    // Whole 2 MB pages, and one more to align the start to one.
    constexpr size_t kHugePage = size_t{2} << 20;
    bytes = (blocks * block_bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<uintptr_t>(base);
    const uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
#ifdef MADV_HUGEPAGE
    // Advice only: where the kernel has no large pages to give, 4 kB pages serve.
    madvise(reinterpret_cast<void*>(aligned), bytes - (aligned - at), MADV_HUGEPAGE);
#endif
    first = reinterpret_cast<std::byte*>(aligned);
    capacity = (bytes - (aligned - at)) / block_bytes;
  }
  ~Mapping() { munmap(base, bytes); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // The next unused block, or nothing when all are taken.
  std::byte* Take() noexcept { return used < capacity ? first + block_bytes * used++ : nullptr; }

  size_t block_bytes = 0;
  void* base = nullptr;
  size_t bytes = 0;
  std::byte* first = nullptr;  // the first block, on a 2 MB boundary
  size_t capacity = 0;
  size_t used = 0;
};

size_t ExperimentPoints::BinOf(double mz) const noexcept {
  const size_t last = blocks_.size() - 1;
  const double at = (mz - lowest_) * scale_;
  // Comparisons before the conversion: an infinite or huge window end must not
  // overflow it. Monotone in m/z, which the summing order relies on.
  if (!(at > 0.0)) return 0;
  if (at >= static_cast<double>(last)) return last;
  return static_cast<size_t>(at);
}

// Fills the bins from the walk, spectrum after spectrum.
template <typename Intensity>
struct ExperimentPoints::Filler {
  static void Add(ExperimentPoints& p, const data::Spectrum& spectrum, std::vector<std::byte*>& open) {
    for (size_t i = 0; i < spectrum.mz.size(); ++i) {
      const double mz = spectrum.mz[i];
      const size_t b = p.BinOf(mz);
      const size_t at = p.points_in_[b]++ % kBlockPoints;
      if (at == 0) open[b] = p.NewBlock(b);
      Block<Intensity>& block = BlockAt<Intensity>(open[b]);
      block.mz[at] = mz;
      block.intensity[at] = static_cast<Intensity>(spectrum.intensity[i]);
    }
  }
};

ExperimentPoints::ExperimentPoints() = default;
ExperimentPoints::~ExperimentPoints() = default;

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
    bins = std::clamp<size_t>(declared / (kPointsPerRun * std::max<size_t>(p.cycles_, 1)), 1, kMaxBins);
    p.lowest_ = low;
    p.scale_ = static_cast<double>(bins) / (high - low);
  }
  p.blocks_.resize(bins);
  p.points_in_.assign(bins, 0);
  p.runs_.assign(bins * (p.cycles_ + 1), 0);
  // The first mapping holds what the file declares (every bin's last block may be
  // partly filled); the declared counts are a guide only, later mappings take what
  // a damaged file holds beyond them.
  const size_t expected_blocks = declared / kBlockPoints + bins;
  p.mappings_.push_back(std::make_unique<Mapping>(expected_blocks, sizeof(Block<float>)));
  // The block each bin is filling, in one small array the walk keeps in cache.
  std::vector<std::byte*> open(bins, nullptr);
  size_t next_cycle = 0;  // the first cycle whose places are not yet written
  const auto place_cycles_up_to = [&](size_t cycle) {
    for (; next_cycle <= cycle; ++next_cycle) {
      for (size_t b = 0; b < bins; ++b) {
        if (p.points_in_[b] > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
        p.runs_[b * (p.cycles_ + 1) + next_cycle] = static_cast<uint32_t>(p.points_in_[b]);
      }
    }
  };
  size_t k = 0;
  file.ForEachSpectrum(sample, scans, [&](size_t, const data::Spectrum& spectrum) {
    place_cycles_up_to(cycle_of[k++]);
    if (!p.wide_ && !FloatsExactly(spectrum.intensity)) {
      p.Widen(expected_blocks);
      for (size_t b = 0; b < bins; ++b) open[b] = p.blocks_[b].empty() ? nullptr : p.blocks_[b].back();
    }
    if (p.wide_) {
      Filler<double>::Add(p, spectrum, open);
    } else {
      Filler<float>::Add(p, spectrum, open);
    }
    p.points_ += spectrum.mz.size();
  });
  place_cycles_up_to(p.cycles_);
  reads.fetch_add(1, std::memory_order_relaxed);
  return kept_points;
}

size_t ExperimentPoints::BlockBytes() const noexcept {
  return wide_ ? sizeof(Block<double>) : sizeof(Block<float>);
}

std::byte* ExperimentPoints::NewBlock(size_t bin) {
  std::byte* block = mappings_.back()->Take();
  if (block == nullptr) {
    size_t taken = 0;
    for (const auto& m : mappings_) taken += m->used;
    mappings_.push_back(std::make_unique<Mapping>(taken / 16 + 64, BlockBytes()));
    block = mappings_.back()->Take();
  }
  if (wide_) {
    new (block) Block<double>;
  } else {
    new (block) Block<float>;
  }
  blocks_[bin].push_back(block);
  return block;
}

void ExperimentPoints::Widen(size_t expected_blocks) {
  // A file whose intensities need double precision mostly shows it in its first
  // spectrum, so this runs once, early, on little.
  size_t held = 0;
  for (const auto& bin : blocks_) held += bin.size();
  auto wide = std::make_unique<Mapping>(std::max(held * 2, expected_blocks), sizeof(Block<double>));
  for (size_t b = 0; b < blocks_.size(); ++b) {
    for (size_t k = 0; k < blocks_[b].size(); ++k) {
      // The points written so far: all of a full block, the first of the last one.
      const size_t n = std::min(kBlockPoints, points_in_[b] - k * kBlockPoints);
      const Block<float>& narrow = BlockAt<float>(blocks_[b][k]);
      std::byte* moved = wide->Take();
      auto& block = *new (moved) Block<double>;
      std::copy(narrow.mz, narrow.mz + n, block.mz);
      std::copy(narrow.intensity, narrow.intensity + n, block.intensity);
      blocks_[b][k] = moved;
    }
  }
  mappings_.clear();
  mappings_.push_back(std::move(wide));
  wide_ = true;
}

template <typename Intensity, typename Visit>
void ExperimentPoints::ForEachPiece(size_t bin, size_t first, size_t last, Visit&& visit) const {
  const auto& blocks = blocks_[bin];
  while (first < last) {
    const Block<Intensity>& block = BlockAt<Intensity>(blocks[first / kBlockPoints]);
    const size_t at = first % kBlockPoints;
    const size_t n = std::min(last - first, kBlockPoints - at);
    visit(block.mz + at, block.intensity + at, n);
    first += n;
  }
}

template <typename Intensity>
std::vector<double> ExperimentPoints::XicOf(double low, double high) const {
  if (!(low <= high)) return std::vector<double>(cycles_, 0.0);
  // Written by the first bin's pass, not zeroed before it: the 200 XICs of a table
  // are 50 MB of new memory on a long run.
  std::vector<double> y;
  y.reserve(cycles_);
  const size_t first = BinOf(low);
  const size_t last = BinOf(high);
  for (size_t b = first; b <= last; ++b) {
    const uint32_t* runs = runs_.data() + b * (cycles_ + 1);
    for (size_t c = 0; c < cycles_; ++c) {
      // A cycle's points in a bin rise in m/z: SumInWindow's loop on a part of
      // the spectrum, adding into the same sum (from 0) in the same order.
      double sum = b == first ? 0.0 : y[c];
      ForEachPiece<Intensity>(b, runs[c], runs[c + 1], [&](const double* mz, const Intensity* intensity, size_t n) {
        for (size_t i = 0; i < n; ++i) {
          if (mz[i] >= low && mz[i] <= high) sum += static_cast<double>(intensity[i]);
        }
      });
      if (b == first) {
        y.push_back(sum);
      } else {
        y[c] = sum;
      }
    }
  }
  return y;
}

std::vector<double> ExperimentPoints::Xic(double low, double high) const {
  return wide_ ? XicOf<double>(low, high) : XicOf<float>(low, high);
}

template <typename Intensity>
void ExperimentPoints::Gather(size_t bin, const std::vector<char>& take,
                              std::vector<std::pair<double, double>>& points) const {
  const uint32_t* runs = runs_.data() + bin * (cycles_ + 1);
  for (size_t c = 0; c < cycles_ && c < take.size(); ++c) {
    if (take[c] == 0) continue;
    ForEachPiece<Intensity>(bin, runs[c], runs[c + 1], [&](const double* mz, const Intensity* intensity, size_t n) {
      for (size_t i = 0; i < n; ++i) points.emplace_back(mz[i], static_cast<double>(intensity[i]));
    });
  }
}

namespace {

using Point = std::pair<double, double>;  // m/z, intensity

constexpr auto kByMz = [](const Point& a, const Point& b) noexcept { return a.first < b.first; };

// Stable: a point moves only past points of strictly higher m/z.
void InsertionSortByMz(Point* first, Point* last) noexcept {
  for (Point* it = first + (first != last); it < last; ++it) {
    const Point p = *it;
    Point* hole = it;
    for (; hole != first && p.first < (hole - 1)->first; --hole) *hole = *(hole - 1);
    *hole = p;
  }
}

// Lowest and highest m/z of [first, last), not empty. A function of its own: inside
// the sort below, whose doubles live across calls (and so on the stack), the compiler
// kept this loop's minimum on the stack too, at half the speed.
[[gnu::noinline]] std::pair<double, double> MzSpan(const Point* first, const Point* last) noexcept {
  double low = first->first;
  double high = low;
  for (const Point* p = first; p < last; ++p) {
    low = std::min(low, p->first);
    high = std::max(high, p->first);
  }
  return {low, high};
}

// Sorts [first, last) as std::stable_sort by m/z does, with `buffer` (as many
// points) as working space. Distribution into buckets by a function of m/z that
// never falls keeps equal m/z together and in their order; each bucket is then put
// in order on its own, stably: small ones by insertion, large ones (a mass that
// recurs in every scan, spread over a few ppm) the same way over their own span,
// `depth` times at most.
void BucketSortByMz(Point* first, Point* last, Point* buffer, int depth) {
  constexpr size_t kPerBucket = 4;
  constexpr size_t kInsertionLimit = 32;
  const auto n = static_cast<size_t>(last - first);
  if (n <= kInsertionLimit) {
    InsertionSortByMz(first, last);
    return;
  }
  const auto [lowest, highest] = MzSpan(first, last);
  // One m/z throughout (a mass read again in every scan): in order already, the
  // stable sort keeps equal points as they are.
  if (highest == lowest) return;
  const size_t buckets = n / kPerBucket;
  const double scale = static_cast<double>(buckets) / (highest - lowest);
  if (depth == 0 || !std::isfinite(lowest) || !std::isfinite(highest) || !(scale > 0.0) || !std::isfinite(scale)) {
    // NaN m/z, an infinite or a subnormal span, or no progress: the bucket
    // arithmetic would not hold or not help.
    std::stable_sort(first, last, kByMz);
    return;
  }
  // lowest by an init-capture: clang before 16 cannot capture a structured binding.
  const auto bucket_of = [lowest = lowest, scale, buckets](double mz) {
    const double at = (mz - lowest) * scale;  // rises with m/z, from 0
    return at < static_cast<double>(buckets - 1) ? static_cast<size_t>(at) : buckets - 1;
  };
  std::vector<size_t> starts(buckets + 1, 0);
  for (const Point* p = first; p < last; ++p) ++starts[bucket_of(p->first) + 1];
  for (size_t b = 1; b <= buckets; ++b) starts[b] += starts[b - 1];
  {
    std::vector<size_t> next(starts.begin(), starts.end() - 1);
    for (const Point* p = first; p < last; ++p) buffer[next[bucket_of(p->first)]++] = *p;
  }
  for (size_t b = 0; b < buckets; ++b) {
    // The bucket's own place in [first, last) is free to serve as its working space.
    BucketSortByMz(buffer + starts[b], buffer + starts[b + 1], first + starts[b], depth - 1);
  }
  std::copy(buffer, buffer + n, first);
}

}  // namespace

// A bin of a whole run holds some hundred thousand points, each scan's few in order
// but the scans interleaved: a merge sort of them was most of the time a whole-run
// spectrum took.
void StableSortByMz(std::vector<Point>& points, std::vector<Point>& scratch) {
  scratch.resize(points.size());
  BucketSortByMz(points.data(), points.data() + points.size(), scratch.data(), 4);
}

void ExperimentPoints::ForEachPointByMz(const std::vector<char>& take,
                                        const std::function<void(std::span<const Point>)>& visit) const {
  // A bin's points are in cycle order; a stable sort of the bin by m/z gives the
  // bin's share of the global stable order, and bins follow each other in m/z.
  std::vector<Point> points[2];
  std::vector<Point> scratch[2];
  const auto prepare = [&](size_t b, int k) {
    points[k].clear();
    if (wide_) {
      Gather<double>(b, take, points[k]);
    } else {
      Gather<float>(b, take, points[k]);
    }
    StableSortByMz(points[k], scratch[k]);
  };
  // Millions of points: the bins are put in order two at a time, the second on a
  // thread of its own (the walk's decoding threads are idle by now); the visits
  // stay on this thread, in order.
  const bool two_threads = points_ >= kTwoThreadPoints;
  for (size_t b = 0; b < blocks_.size(); b += 2) {
    const bool pair = b + 1 < blocks_.size();
    std::future<void> second;
    if (pair && two_threads) second = std::async(std::launch::async, prepare, b + 1, 1);
    prepare(b, 0);
    if (!points[0].empty()) visit(points[0]);
    if (!pair) break;
    if (second.valid()) {
      second.get();
    } else {
      prepare(b + 1, 1);
    }
    if (!points[1].empty()) visit(points[1]);
  }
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
  if (declared > kKeptBytesLimit / kMostBytesPerPoint) return nullptr;
  // The experiment kept before goes first, so two are never held at once.
  ReleaseKept();
  auto points = ExperimentPoints::Read(*file, sample, experiment);
  std::lock_guard lock(kept_mutex);
  kept = Kept{file, sample, experiment, points};
  return points;
}

size_t ExperimentPointReads() noexcept { return reads.load(std::memory_order_relaxed); }

}  // namespace velmora::host
