#pragma once
// Extracted-ion chromatograms of many m/z windows in one pass over the spectra.
//
// The fast XIC server's engine: the windows are sorted by their low end once, and
// each spectrum is swept from low to high m/z with one cursor, so a spectrum is read
// once for all windows instead of once per window. Each window's value in a spectrum
// is the sum of the intensities with low <= m/z <= high, added in m/z order by
// SumInWindow, the routine the one-at-a-time XIC uses too: both give the same doubles.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "velmora/host/data/data_file.h"

namespace velmora::host {

struct MzWindow {
  double low = 0.0;   // m/z, inclusive
  double high = 0.0;  // m/z, inclusive
};

// Sum of a spectrum's intensities with low <= m/z <= high (m/z ascending).
double SumInWindow(const data::Spectrum& spectrum, double low, double high) noexcept;

// Every window's sum for `spectrum` into sums[w]. `order` lists the window indices by
// ascending low (SortWindows).
void SweepSpectrum(const data::Spectrum& spectrum, std::span<const MzWindow> windows,
                   std::span<const size_t> order, std::span<double> sums);
std::vector<size_t> SortWindows(std::span<const MzWindow> windows);

// Receives the sums of every window for one spectrum: `sums[w]` is window w's value
// in `cycle`. Called on the caller's thread, once per cycle, cycles ascending.
using XicRowSink = std::function<void(size_t cycle, std::span<const double> sums)>;

// Sweeps every spectrum of `experiment` (0-based) of `sample` (0-based) in one
// ordered walk of the data file (DataFile::ForEachSpectrum), decoded ahead on the
// file's decode threads (OpenOptions::decode_threads) without its spectrum cache.
// Only that experiment's spectra are read. `progress(done, total)` runs on the
// caller's thread and counts spectra; returning false cancels (raises
// Error::Cancel()). Raises 9 for an experiment or sample out of range and the data
// layer's errors for damaged data.
void SweepXicRows(const data::DataFile& file, size_t sample, size_t experiment,
                  std::span<const MzWindow> windows, const XicRowSink& sink,
                  const data::ProgressFn& progress = {});

// values[w][c]: window w's intensity in cycle c of the experiment; 0 where it has no
// scan.
std::vector<std::vector<double>> SweepXics(const data::DataFile& file, size_t sample,
                                           size_t experiment, std::span<const MzWindow> windows,
                                           const data::ProgressFn& progress = {});

}  // namespace velmora::host
