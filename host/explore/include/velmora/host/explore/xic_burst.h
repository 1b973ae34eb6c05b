#pragma once
// Bursts of XIC requests on one experiment, served from one read of the file.
//
// A script that draws a table of mass ranges calls SetToXIC once per row, one after
// the other, on the same file, sample and experiment. Read the one-at-a-time way,
// every row decodes every spectrum of the experiment again: 200 rows on a 1 GB run
// are 200 reads. While a script member runs (XicBurstScope), the first XIC of an
// experiment (or a spectrum summed over most of its run) instead keeps that
// experiment's points in memory, grouped by m/z, and every later XIC of it only
// visits the points near its window. The scope ends when the member returns to the
// host, and the points are released with it.
//
// Results are those of the one-at-a-time extraction to the last bit: the same points
// (low <= m/z <= high) are added into each cycle's value in the same order (m/z
// ascending within the spectrum, starting from 0), as SumInWindow adds them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "velmora/host/data/data_file.h"

namespace velmora::host {

// The points of one experiment of one sample, grouped by m/z into bins over the
// experiment's scanned range (points outside it go into the end bins). Immutable once
// built.
class ExperimentPoints {
 public:
  // Reads every spectrum of `experiment` (0-based) of `sample` (0-based) in one
  // ordered walk of the file. Raises what the data layer raises for damaged data.
  static std::shared_ptr<const ExperimentPoints> Read(const data::DataFile& file, size_t sample,
                                                      size_t experiment);

  // Value of each cycle of the sample: the sum of the intensities with
  // low <= m/z <= high in that cycle's spectrum of the experiment; 0 where it has
  // no scan, and everywhere for an empty or reversed window.
  std::vector<double> Xic(double low, double high) const;

  // Visits (m/z, intensity) of every point of the cycles c with take[c] != 0 in
  // ascending m/z, a run of points at a time; points of equal m/z in cycle order,
  // then in their spectrum's order: the order a stable sort by m/z gives the
  // spectra laid end to end in cycle order, as SumSpectra lays them.
  void ForEachPointByMz(const std::vector<char>& take,
                        const std::function<void(std::span<const std::pair<double, double>>)>& visit) const;

  size_t PointCount() const noexcept { return points_; }
  // Bytes held (points and the m/z grouping).
  size_t Bytes() const noexcept;

 private:
  // Points of one bin, in the order they were read.
  struct Block {
    static constexpr size_t kPoints = 1024;
    size_t count = 0;
    double mz[kPoints];
    double intensity[kPoints];
    uint32_t cycle[kPoints];
  };

  // One anonymous mapping that blocks are carved from, in order. The kept points are
  // hundreds of megabytes written once, front to back: taken from a few large
  // mappings the kernel may back with 2 MB pages, they cost a few hundred page
  // faults instead of one for every 4 kB.
  class Mapping {
   public:
    explicit Mapping(size_t blocks);
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    // The next unused block (empty), or nothing when all are taken.
    Block* Take() noexcept { return used_ < capacity_ ? new (first_ + sizeof(Block) * used_++) Block : nullptr; }
    size_t Bytes() const noexcept { return bytes_; }

   private:
    void* base_ = nullptr;
    size_t bytes_ = 0;
    std::byte* first_ = nullptr;  // the first block, on a 2 MB boundary
    size_t capacity_ = 0;
    size_t used_ = 0;
  };

  ExperimentPoints() = default;
  size_t BinOf(double mz) const noexcept;
  // A new, empty block at the end of bin `bin`; `expected` is how many blocks the
  // whole experiment is likely to need (the first mapping's size).
  Block* NewBlock(size_t bin, size_t expected);

  size_t cycles_ = 0;
  size_t points_ = 0;
  double lowest_ = 0.0;  // m/z where bin 0 starts
  double scale_ = 0.0;   // bins per m/z unit
  // bins_[b]: indices into blocks_, in the order they were filled. Points go into
  // their bin straight from the walk, spectrum after spectrum (cycle order), so within
  // a bin they are in cycle order and, within a cycle, in the spectrum's order: the
  // order that keeps every cycle's sum the one SumInWindow makes.
  std::vector<std::vector<uint32_t>> bins_;
  std::vector<Block*> blocks_;
  std::vector<std::unique_ptr<Mapping>> mappings_;
};

// Puts `points` (m/z, intensity) in the order std::stable_sort by m/z gives, in about
// linear time where the m/z spread out (a whole run's points of one m/z bin).
// `scratch` and `starts` are working space, kept by the caller between calls.
void StableSortByMz(std::vector<std::pair<double, double>>& points, std::vector<std::pair<double, double>>& scratch,
                    std::vector<uint32_t>& starts);

// Open while a script member runs; nests. While one is open, single-experiment
// XICs go through ExperimentPointsFor.
class XicBurstScope {
 public:
  XicBurstScope();
  ~XicBurstScope();
  XicBurstScope(const XicBurstScope&) = delete;
  XicBurstScope& operator=(const XicBurstScope&) = delete;
};

// The kept points of this experiment, read now if another experiment (or none) is
// kept. Nothing when no XicBurstScope is open, or when the experiment holds more
// points than the host keeps in memory for it (the caller then reads the file).
std::shared_ptr<const ExperimentPoints> ExperimentPointsFor(
    const std::shared_ptr<const data::DataFile>& file, size_t sample, size_t experiment);

// How many times an experiment's points have been read into memory since the host
// started: lets tests see that a burst reads its file once.
size_t ExperimentPointReads() noexcept;

}  // namespace velmora::host
