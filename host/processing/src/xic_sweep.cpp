#include "velmora/host/processing/xic_sweep.h"

#include <algorithm>
#include <numeric>

#include "velmora/framework/error.h"

namespace velmora::host {

double SumInWindow(const data::Spectrum& spectrum, double low, double high) noexcept {
  const auto& mz = spectrum.mz;
  const auto first = static_cast<size_t>(std::lower_bound(mz.begin(), mz.end(), low) - mz.begin());
  double sum = 0.0;
  for (size_t i = first; i < mz.size() && mz[i] <= high; ++i) sum += spectrum.intensity[i];
  return sum;
}

std::vector<size_t> SortWindows(std::span<const MzWindow> windows) {
  std::vector<size_t> order(windows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return windows[a].low < windows[b].low; });
  return order;
}

void SweepSpectrum(const data::Spectrum& spectrum, std::span<const MzWindow> windows,
                   std::span<const size_t> order, std::span<double> sums) {
  const auto& mz = spectrum.mz;
  const auto& intensity = spectrum.intensity;
  std::fill(sums.begin(), sums.end(), 0.0);
  size_t cursor = 0;  // first point at or above the current window's low end
  for (size_t w : order) {
    const MzWindow& window = windows[w];
    while (cursor < mz.size() && mz[cursor] < window.low) ++cursor;
    if (cursor == mz.size()) break;  // every later window starts above the last point
    // Summed exactly as SumInWindow does (same start, same order), so the sweep and
    // the one-at-a-time extraction agree to the last bit.
    double sum = 0.0;
    for (size_t i = cursor; i < mz.size() && mz[i] <= window.high; ++i) sum += intensity[i];
    sums[w] = sum;
  }
}

void SweepXicRows(const data::DataFile& file, size_t sample, size_t experiment,
                  std::span<const MzWindow> windows, const XicRowSink& sink,
                  const data::ProgressFn& progress) {
  const auto& s = file.GetSample(sample);
  if (experiment >= s.Experiments().size()) throw Error::SubscriptOutOfRange();
  // Only this experiment's spectra: in a data-dependent run the survey scans are a
  // quarter of the spectra but hold most of the points.
  std::vector<size_t> scans;
  std::vector<size_t> cycle_of;  // cycle of scans[k]
  for (size_t c = 0; c < s.CycleCount(); ++c) {
    if (auto scan = s.ScanIndex(experiment, c)) {
      scans.push_back(*scan);
      cycle_of.push_back(c);
    }
  }
  const auto order = SortWindows(windows);
  std::vector<double> sums(windows.size());
  // One ordered walk: the data layer decodes ahead on its worker threads and hands
  // the spectra over here in order. Reading them one at a time instead costs a cache
  // round trip per spectrum and, from .vdat, a database lock per spectrum, which was
  // most of the time.
  size_t k = 0;
  file.ForEachSpectrum(
      sample, scans,
      [&](size_t, const data::Spectrum& spectrum) {
        SweepSpectrum(spectrum, windows, order, sums);
        sink(cycle_of[k++], sums);
      },
      progress);
  if (progress && !progress(scans.size(), scans.size())) throw Error::Cancel();
}

std::vector<std::vector<double>> SweepXics(const data::DataFile& file, size_t sample,
                                           size_t experiment, std::span<const MzWindow> windows,
                                           const data::ProgressFn& progress) {
  const auto& s = file.GetSample(sample);
  std::vector<std::vector<double>> values(windows.size(), std::vector<double>(s.CycleCount(), 0.0));
  SweepXicRows(
      file, sample, experiment, windows,
      [&](size_t cycle, std::span<const double> sums) {
        for (size_t w = 0; w < sums.size(); ++w) values[w][cycle] = sums[w];
      },
      progress);
  return values;
}

}  // namespace velmora::host
