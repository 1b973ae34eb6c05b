#include "velmora/host/processing/series.h"

#include <algorithm>
#include <cmath>

namespace velmora::processing {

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
  return 1.4826 * Median(std::move(d)) / std::sqrt(2.0);
}

}  // namespace velmora::processing
