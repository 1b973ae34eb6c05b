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
#include <span>
#include <utility>
#include <vector>

#include "velmora/host/data/data_file.h"

namespace velmora::host {

// The points of one experiment of one sample, grouped by m/z into bins over the
// experiment's scanned range (points outside it go into the end bins), and within a
// bin by cycle. Immutable once built.
class ExperimentPoints {
 public:
  // Reads every spectrum of `experiment` (0-based) of `sample` (0-based) in one
  // ordered walk of the file. Raises what the data layer raises for damaged data.
  static std::shared_ptr<const ExperimentPoints> Read(const data::DataFile& file, size_t sample,
                                                      size_t experiment);

  ~ExperimentPoints();
  ExperimentPoints(const ExperimentPoints&) = delete;
  ExperimentPoints& operator=(const ExperimentPoints&) = delete;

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
  // True when the intensities are kept at full double precision; false when every
  // one of them is a 32-bit float exactly (as most files store them) and is kept so.
  bool WideIntensities() const noexcept { return wide_; }

 private:
  struct Mapping;
  template <typename Intensity>
  struct Filler;

  ExperimentPoints();
  size_t BinOf(double mz) const noexcept;
  size_t BlockBytes() const noexcept;
  // A new, empty block for the points of bin `bin` from its count on.
  std::byte* NewBlock(size_t bin);
  // Every intensity kept so far moves to double precision, for a spectrum that
  // holds one a float cannot; later blocks come from a mapping of `expected_blocks`.
  void Widen(size_t expected_blocks);
  // Calls visit(mz, intensity, n) for the consecutive pieces of points
  // [first, last) of bin `bin` (a piece never crosses a block).
  template <typename Intensity, typename Visit>
  void ForEachPiece(size_t bin, size_t first, size_t last, Visit&& visit) const;
  template <typename Intensity>
  std::vector<double> XicOf(double low, double high) const;
  template <typename Intensity>
  void Gather(size_t bin, const std::vector<char>& take, std::vector<std::pair<double, double>>& points) const;

  size_t cycles_ = 0;
  size_t points_ = 0;
  double lowest_ = 0.0;  // m/z where bin 0 starts
  double scale_ = 0.0;   // bins per m/z unit
  bool wide_ = false;
  // blocks_[b]: the blocks of bin b in the order they were filled, points_in_[b]
  // how many points it holds. Points go into their bin straight from the walk,
  // spectrum after spectrum (cycle order), so within a bin they are in cycle order
  // and, within a cycle, in the spectrum's order (m/z ascending).
  std::vector<std::vector<std::byte*>> blocks_;
  std::vector<size_t> points_in_;
  // runs_[b * (cycles_ + 1) + c]: where cycle c's points start in bin b; the next
  // entry is where they end.
  std::vector<uint32_t> runs_;
  std::vector<std::unique_ptr<Mapping>> mappings_;
};

// Puts `points` (m/z, intensity) in the order std::stable_sort by m/z gives, in about
// linear time where the m/z spread out (a whole run's points of one m/z bin).
// `scratch` is working space, kept by the caller between calls.
void StableSortByMz(std::vector<std::pair<double, double>>& points, std::vector<std::pair<double, double>>& scratch);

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
