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
                   std::span<const size_t> order, size_t cycle,
                   std::vector<std::vector<double>>& values) {
  const auto& mz = spectrum.mz;
  const auto& intensity = spectrum.intensity;
  size_t cursor = 0;  // first point at or above the current window's low end
  for (size_t w : order) {
    const MzWindow& window = windows[w];
    while (cursor < mz.size() && mz[cursor] < window.low) ++cursor;
    if (cursor == mz.size()) break;  // every later window starts above the last point
    // Summed exactly as SumInWindow does (same start, same order), so the sweep and
    // the one-at-a-time extraction agree to the last bit.
    double sum = 0.0;
    for (size_t i = cursor; i < mz.size() && mz[i] <= window.high; ++i) sum += intensity[i];
    values[w][cycle] += sum;
  }
}

std::vector<std::vector<double>> SweepXics(const data::DataFile& file, size_t sample,
                                           size_t experiment, std::span<const MzWindow> windows,
                                           const data::ProgressFn& progress) {
  const auto& s = file.GetSample(sample);
  if (experiment >= s.Experiments().size()) throw Error::SubscriptOutOfRange();
  std::vector<std::vector<double>> values(windows.size(), std::vector<double>(s.CycleCount(), 0.0));
  const auto order = SortWindows(windows);
  if (windows.empty()) return values;
  file.ForEachSpectrum(
      sample,
      [&](size_t scan, const data::Spectrum& spectrum) {
        if (s.ExperimentOfScan(scan) != experiment) return;
        SweepSpectrum(spectrum, windows, order, s.CycleOfScan(scan), values);
      },
      progress);
  return values;
}

}  // namespace velmora::host
