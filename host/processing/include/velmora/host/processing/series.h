#pragma once
// A chromatogram or spectrum as a value: x ascending, y beside it.

#include <cstddef>
#include <vector>

namespace velmora::processing {

struct Series {
  std::vector<double> x;  // minutes or m/z, ascending
  std::vector<double> y;
  std::size_t size() const noexcept { return x.size(); }
  bool empty() const noexcept { return x.empty(); }
};

// Robust noise of a series: the standard deviation of its point-to-point scatter
// (median absolute deviation of first differences / sqrt 2), so slow baselines and
// peaks much wider than a point do not count as noise. 0 for fewer than 3 points.
double PointNoise(const std::vector<double>& y);

// The median of the values (0 for none).
double Median(std::vector<double> values);

// Binomial smoothing over `width` points (an even width is taken as the next odd one,
// more than kMaxSmoothingPoints as that many; <= 1 returns the data). At the ends the
// window shrinks symmetrically so no point is shifted.
inline constexpr int kMaxSmoothingPoints = 101;
std::vector<double> Smooth(const std::vector<double>& y, int width);

// The binomial weights of that smoothing (width points).
std::vector<double> BinomialWeights(int width);

}  // namespace velmora::processing
