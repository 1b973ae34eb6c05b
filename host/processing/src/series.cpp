/*
 * Numeric helpers for series: a median, a robust estimate of point-to-point noise, and a binomial
 * smoothing whose window narrows at the ends.
 */
#include "velmora/host/processing/series.h"

#include <algorithm>
#include <cmath>

namespace velmora::processing {

// Taken by value because nth_element reorders it; for an even size the lower middle is the largest
// value left of mid, so {4,1,3,2} gives 3 and 2, median 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  if (values.size() % 2 == 1) return *mid;
  const double upper = *mid;
  const double lower = *std::max_element(values.begin(), mid);
  return (lower + upper) / 2.0;
}

double PointNoise(const std::vector<double>& y) {
  if (y.size() < 3) return 0.0;
  std::vector<double> d(y.size() - 1);
  for (std::size_t i = 0; i + 1 < y.size(); ++i) d[i] = y[i + 1] - y[i];
  const double center = Median(d);
  for (auto& v : d) v = std::fabs(v - center);
  // 1.4826 scales the median absolute deviation to a normal standard deviation, and dividing by
  // the square root of 2 undoes the doubled variance of a difference of two points.
  return 1.4826 * Median(std::move(d)) / std::sqrt(2.0);
}

std::vector<double> BinomialWeights(int width) {
  std::vector<double> w(static_cast<std::size_t>(width), 1.0);
  // Builds a row of Pascal's triangle: width 5 gives 1, 4, 6, 4, 1.
  for (int k = 1; k < width; ++k) w[k] = w[k - 1] * (width - k) / k;
  return w;
}

std::vector<double> Smooth(const std::vector<double>& y, int width) {
  if (width <= 1 || y.size() < 3) return y;
  // Binomial weights of wider windows are a Gaussian to within rounding; capping the
  // width keeps the coefficients finite for any setting a user types.
  width = std::min(width | 1, kMaxSmoothingPoints);
  const auto n = static_cast<std::ptrdiff_t>(y.size());
  std::vector<std::vector<double>> weights(static_cast<std::size_t>(width / 2 + 1));
  for (std::size_t h = 0; h < weights.size(); ++h) weights[h] = BinomialWeights(static_cast<int>(2 * h + 1));
  std::vector<double> out(y.size());
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    // The half-width shrinks to stay inside the data, so the first and last points get half 0 and
    // keep their raw values.
    const std::ptrdiff_t half = std::min<std::ptrdiff_t>({width / 2, i, n - 1 - i});
    const auto& w = weights[static_cast<std::size_t>(half)];
    double sum = 0.0, total = 0.0;
    for (std::ptrdiff_t k = -half; k <= half; ++k) {
      sum += w[static_cast<std::size_t>(k + half)] * y[static_cast<std::size_t>(i + k)];
      total += w[static_cast<std::size_t>(k + half)];
    }
    out[static_cast<std::size_t>(i)] = sum / total;
  }
  return out;
}

}  // namespace velmora::processing
