#include "velmora/host/processing/xic_sweep.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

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
                  const data::ProgressFn& progress, unsigned threads) {
  const auto& s = file.GetSample(sample);
  if (experiment >= s.Experiments().size()) throw Error::SubscriptOutOfRange();
  // Only this experiment's spectra: in a data-dependent run the survey scans are a
  // quarter of the spectra but hold most of the points.
  std::vector<std::pair<size_t, size_t>> work;  // (scan, cycle)
  for (size_t c = 0; c < s.CycleCount(); ++c) {
    if (auto scan = s.ScanIndex(experiment, c)) work.emplace_back(*scan, c);
  }
  const auto order = SortWindows(windows);
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failure_mutex;

  auto sweep_one = [&](std::vector<double>& sums) -> bool {
    const size_t i = next.fetch_add(1);
    if (i >= work.size()) return false;
    const auto spectrum = file.ReadSpectrum(sample, work[i].first);
    SweepSpectrum(*spectrum, windows, order, sums);
    sink(work[i].second, sums);
    done.fetch_add(1);
    return true;
  };
  auto worker = [&] {
    std::vector<double> sums(windows.size());
    try {
      while (!stop.load() && sweep_one(sums)) {
      }
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };

  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::max(threads, 1u); ++t) pool.emplace_back(worker);
  {
    // The caller's thread works too, and is the one that reports progress.
    std::vector<double> sums(windows.size());
    try {
      while (!stop.load() && sweep_one(sums)) {
        if (progress && !progress(done.load(), work.size())) throw Error::Cancel();
      }
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  }
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (progress && !progress(work.size(), work.size())) throw Error::Cancel();
}

std::vector<std::vector<double>> SweepXics(const data::DataFile& file, size_t sample,
                                           size_t experiment, std::span<const MzWindow> windows,
                                           const data::ProgressFn& progress) {
  const auto& s = file.GetSample(sample);
  std::vector<std::vector<double>> values(windows.size(), std::vector<double>(s.CycleCount(), 0.0));
  SweepXicRows(
      file, sample, experiment, windows,
      [&](size_t cycle, std::span<const double> sums) {
        // Threads write different cycles: different elements, no shared state.
        for (size_t w = 0; w < sums.size(); ++w) values[w][cycle] = sums[w];
      },
      progress);
  return values;
}

}  // namespace velmora::host
