#include "velmora/host/processing/chromatographic_peaks.h"

#include <algorithm>
#include <cmath>

namespace velmora::processing {

namespace {

constexpr double kSecondsPerMinute = 60.0;
// The longest share of the run that a peak cut off by the run's start or end may take
// to fall to half its height.
constexpr double kMostOfARun = 0.125;

// Noise of the smoothed signal: the raw point noise scaled by the smoothing filter's
// gain on white noise.
double SmoothedNoise(double raw_noise, int width) {
  if (width <= 1) return raw_noise;
  const auto w = BinomialWeights(std::min(width | 1, kMaxSmoothingPoints));
  double sum = 0.0, squares = 0.0;
  for (double v : w) {
    sum += v;
    squares += v * v;
  }
  return raw_noise * std::sqrt(squares) / sum;
}

struct Candidate {
  std::size_t apex;  // maximum of the smoothed signal
  double prominence;
};

// Maxima of the smoothed signal with their topographic prominence: how far the
// signal must fall from the maximum before it can climb to a higher one. A run that
// starts or ends on the strongest point of a compound cuts its peak in half; that
// maximum lies on the first or last point (a top that is flat up to the border is
// taken at the border), and its prominence is measured on its one side.
std::vector<Candidate> Maxima(const std::vector<double>& s) {
  std::vector<Candidate> maxima;
  const std::size_t n = s.size();
  {
    std::size_t top_end = 0;
    while (top_end + 1 < n && s[top_end + 1] == s[0]) ++top_end;
    if (top_end + 1 < n && s[top_end + 1] < s[0]) maxima.push_back({0, 0.0});
  }
  std::size_t i = 1;
  while (i < n) {
    if (!(s[i] > s[i - 1])) {
      ++i;
      continue;
    }
    std::size_t top_end = i;
    while (top_end + 1 < n && s[top_end + 1] == s[i]) ++top_end;
    if (top_end + 1 == n) {
      maxima.push_back({n - 1, 0.0});
    } else if (s[top_end + 1] < s[i]) {
      maxima.push_back({(i + top_end) / 2, 0.0});
    }
    i = top_end + 1;
  }
  if (maxima.empty()) return maxima;
  // Each side of a maximum runs until the signal climbs above it (or to the border);
  // the lowest point of that side is where it must fall to. Walking out from every
  // maximum costs the whole trace per high maximum on long chromatograms, so the
  // lowest point of each side comes from one pass each way: a stack of the points
  // not yet topped, each with the minimum of the stretch it tops.
  const auto side_minima = [&](bool leftwards) {
    std::vector<double> lowest(n);
    std::vector<std::pair<std::size_t, double>> open;  // point, minimum of its stretch
    for (std::size_t step = 0; step < n; ++step) {
      const std::size_t i = leftwards ? step : n - 1 - step;
      double low = s[i];
      while (!open.empty() && s[open.back().first] <= s[i]) {
        low = std::min(low, open.back().second);
        open.pop_back();
      }
      lowest[i] = low;
      open.emplace_back(i, low);
    }
    return lowest;
  };
  const auto left = side_minima(true);
  const auto right = side_minima(false);
  for (auto& m : maxima) {
    // A side that ends at the data border without climbing higher still bounds the
    // peak; a maximum on the border has only its inner side.
    if (m.apex == 0) {
      m.prominence = s[m.apex] - right[m.apex];
    } else if (m.apex == n - 1) {
      m.prominence = s[m.apex] - left[m.apex];
    } else {
      m.prominence = s[m.apex] - std::max(left[m.apex], right[m.apex]);
    }
  }
  return maxima;
}

std::size_t ArgMin(const std::vector<double>& s, std::size_t from, std::size_t to) {
  std::size_t best = from;
  for (std::size_t k = from; k <= to; ++k) {
    if (s[k] < s[best]) best = k;
  }
  return best;
}

double Interpolate(double x0, double y0, double x1, double y1, double x) {
  return x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// A baseline point beside a bound: the raw mean over a window just outside the peak, placed at that window's mean time. Outside the bound the peak's
// signal is within the noise, and a linear baseline stays exact.
struct BasePoint {
  double x, y;
};
BasePoint BaseOutside(const Series& c, std::size_t bound, int direction, int width, std::size_t limit) {
  // Three smoothing widths: wide enough that the noise trough where the side walk
  // stopped does not pull the level down; never past `limit`, where the neighbouring
  // peak begins, whose flank is no baseline.
  const std::size_t reach = static_cast<std::size_t>(3 * std::max(width, 1));
  const std::size_t from = direction < 0 ? std::max(bound - std::min(reach, bound), std::min(limit, bound)) : bound;
  const std::size_t to = direction < 0 ? bound : std::min({bound + reach, c.size() - 1, std::max(limit, bound)});
  double sx = 0.0, sy = 0.0;
  for (std::size_t k = from; k <= to; ++k) {
    sx += c.x[k];
    sy += c.y[k];
  }
  const auto count = static_cast<double>(to - from + 1);
  return {sx / count, sy / count};
}

}  // namespace

std::optional<Thresholds> EstimateThresholds(const Series& c) {
  if (c.empty()) return std::nullopt;
  const double sigma = PointNoise(c.y);
  const double level = Median(c.y);
  return Thresholds{level + 3.0 * sigma, 3.0 * sigma};
}

std::vector<ChromatographicPeak> FindChromatographicPeaks(const Series& c, const PeakSearch& search) {
  std::vector<ChromatographicPeak> peaks;
  const std::size_t n = c.size();
  if (n < 3 || c.y.size() != n) return peaks;
  const int width = search.smoothingPoints;
  const std::vector<double> s = Smooth(c.y, width);
  const double noise = SmoothedNoise(PointNoise(c.y), width);

  // Maxima that stand out of the noise.
  std::vector<std::size_t> apexes;
  for (const auto& m : Maxima(s)) {
    if (m.prominence >= search.minimumHeight && m.prominence > 0.0) apexes.push_back(m.apex);
  }
  if (apexes.empty()) return peaks;

  // Shoulders: a maximum whose valley to its neighbour stays above valleyRatio of its
  // height (over the lower of the two sides) belongs to the higher neighbour.
  const double ratio = std::clamp(search.valleyRatio, 0.0, 1.0);
  bool merged = true;
  while (merged && apexes.size() > 1 && ratio < 1.0) {
    merged = false;
    for (std::size_t k = 0; k + 1 < apexes.size(); ++k) {
      const std::size_t a = apexes[k], b = apexes[k + 1];
      const std::size_t v = ArgMin(s, a, b);
      const double floor = std::min(s[ArgMin(s, k == 0 ? 0 : apexes[k - 1], a)],
                                    s[ArgMin(s, b, k + 2 < apexes.size() ? apexes[k + 2] : n - 1)]);
      const double lower = std::min(s[a], s[b]) - floor;
      if (lower > 0.0 && s[v] - floor >= ratio * lower) {
        apexes.erase(apexes.begin() + static_cast<std::ptrdiff_t>(s[a] < s[b] ? k : k + 1));
        merged = true;
        break;
      }
    }
  }

  // A border maximum whose signal takes a good part of the run to fall to half its
  // height over the lowest level before the next maximum is the baseline drifting up
  // towards the border (a gradient, a wash), not a compound cut off by it: a peak
  // falls by half within its width, however long its tail.
  const auto drifts = [&](std::size_t apex, std::size_t inner) {
    const int direction = apex == 0 ? +1 : -1;
    const double low = s[ArgMin(s, std::min(apex, inner), std::max(apex, inner))];
    const double half = low + 0.5 * (s[apex] - low);
    std::size_t k = apex;
    while (k != inner && s[k] > half) k = direction > 0 ? k + 1 : k - 1;
    return std::fabs(c.x[k] - c.x[apex]) > kMostOfARun * (c.x[n - 1] - c.x[0]);
  };
  if (apexes.front() == 0 && drifts(0, apexes.size() > 1 ? apexes[1] : n - 1)) apexes.erase(apexes.begin());
  if (!apexes.empty() && apexes.back() == n - 1 &&
      drifts(n - 1, apexes.size() > 1 ? apexes[apexes.size() - 2] : 0)) {
    apexes.pop_back();
  }
  if (apexes.empty()) return peaks;

  // Bounds of each maximum's region: valleys between neighbours, data ends outside.
  const std::size_t m = apexes.size();
  std::vector<std::size_t> valley(m + 1);
  valley[0] = ArgMin(s, 0, apexes[0]);
  valley[m] = ArgMin(s, apexes[m - 1], n - 1);
  for (std::size_t k = 1; k < m; ++k) valley[k] = ArgMin(s, apexes[k - 1], apexes[k]);
  // A peak cut off by the start or end of the run has no baseline on its cut side:
  // the outer "valley" there is its own apex. The level of its inner side stands in
  // for it, so the peak is measured down to where its signal comes back.
  const bool cut_start = apexes[0] == 0;
  const bool cut_end = apexes[m - 1] == n - 1;
  auto level = [&](std::size_t j) {
    if (j == 0 && cut_start) return s[valley[std::min<std::size_t>(1, m)]];
    if (j == m && cut_end) return s[valley[m - 1]];
    return s[valley[j]];
  };

  // Walk out from the apex until the signal is back on the line through the
  // region's minima (within the baseline-return fraction or the noise).
  auto side_end = [&](std::size_t apex, std::size_t left, std::size_t right, int direction,
                      double tolerance) {
    const std::size_t limit = direction > 0 ? valley[right] : valley[left];
    std::size_t k = apex;
    while (k != limit) {
      const double base = Interpolate(c.x[valley[left]], level(left), c.x[valley[right]], level(right), c.x[k]);
      if (s[k] - base <= tolerance) break;
      k = direction > 0 ? k + 1 : k - 1;
    }
    return k;
  };

  // Neighbours whose valley does not come back to the baseline form one cluster
  // with one baseline; the peaks inside are split by a drop at the valleys.
  std::vector<bool> joined(m, false);  // joined[k]: peak k and k + 1 share a baseline
  for (std::size_t k = 0; k + 1 < m; ++k) {
    const std::size_t v = valley[k + 1];
    const double base = Interpolate(c.x[valley[k]], level(k), c.x[valley[k + 2]], level(k + 2), c.x[v]);
    const double lower = std::min(s[apexes[k]], s[apexes[k + 1]]) - base;
    const double tolerance = std::max(search.baselineReturn * lower, 3.0 * noise);
    joined[k] = s[v] - base > tolerance;
  }

  struct Cluster {
    std::size_t first, last;  // peaks
    std::size_t start, end;   // points
  };
  std::vector<Cluster> clusters;
  for (std::size_t first = 0; first < m;) {
    std::size_t last = first;
    while (last + 1 < m && joined[last]) ++last;
    double top = 0.0;
    for (std::size_t k = first; k <= last; ++k) top = std::max(top, s[apexes[k]] - std::min(level(first), level(last + 1)));
    const double tolerance = std::max(search.baselineReturn * top, 2.0 * noise);
    clusters.push_back({first, last, side_end(apexes[first], first, last + 1, -1, tolerance),
                        side_end(apexes[last], first, last + 1, +1, tolerance)});
    first = last + 1;
  }

  for (std::size_t q = 0; q < clusters.size(); ++q) {
    const auto [first, last, start, end] = clusters[q];
    // The baseline windows reach up to the neighbouring clusters, not into them.
    BasePoint base_start = BaseOutside(c, start, -1, width, q == 0 ? 0 : clusters[q - 1].end);
    BasePoint base_end = BaseOutside(c, end, +1, width, q + 1 == clusters.size() ? n - 1 : clusters[q + 1].start);
    // Beside a cut-off side there is only the peak itself: the baseline runs level
    // from the other side. With both sides cut, the lowest point between stands in.
    const bool open_start = q == 0 && cut_start, open_end = q + 1 == clusters.size() && cut_end;
    if (open_start && open_end) {
      const double low = *std::min_element(c.y.begin() + static_cast<std::ptrdiff_t>(start),
                                           c.y.begin() + static_cast<std::ptrdiff_t>(end) + 1);
      base_start = {c.x[start], low};
      base_end = {c.x[end], low};
    } else if (open_start) {
      base_start = {c.x[start], base_end.y};
    } else if (open_end) {
      base_end = {c.x[end], base_start.y};
    }
    auto baseline = [&](std::size_t k) {
      return Interpolate(base_start.x, base_start.y, base_end.x, base_end.y, c.x[k]);
    };

    for (std::size_t k = first; k <= last; ++k) {
      ChromatographicPeak p;
      p.start = k == first ? start : valley[k];
      p.end = k == last ? end : valley[k + 1];
      // The apex is the highest raw point next to the smoothed maximum; its time is
      // refined by a parabola through the smoothed signal.
      p.apex = apexes[k];
      for (std::size_t q = std::max(p.start, apexes[k] - std::min<std::size_t>(apexes[k], 1));
           q <= std::min(p.end, apexes[k] + 1); ++q) {
        if (c.y[q] - baseline(q) > c.y[p.apex] - baseline(p.apex)) p.apex = q;
      }
      p.apexTime = c.x[apexes[k]];
      if (apexes[k] > 0 && apexes[k] + 1 < n) {
        const double y0 = s[apexes[k] - 1], y1 = s[apexes[k]], y2 = s[apexes[k] + 1];
        const double d = y0 - 2.0 * y1 + y2;
        if (d < 0.0) {
          const double offset = std::clamp(0.5 * (y0 - y2) / d, -0.5, 0.5);
          const double step = offset >= 0 ? c.x[apexes[k] + 1] - c.x[apexes[k]] : c.x[apexes[k]] - c.x[apexes[k] - 1];
          p.apexTime += offset * step;
        }
      }
      p.startTime = c.x[p.start];
      p.endTime = c.x[p.end];
      p.height = c.y[p.apex] - baseline(p.apex);
      for (std::size_t q = p.start; q < p.end; ++q) {
        const double y0 = c.y[q] - baseline(q), y1 = c.y[q + 1] - baseline(q + 1);
        p.area += 0.5 * (y0 + y1) * (c.x[q + 1] - c.x[q]) * kSecondsPerMinute;
      }
      p.baselineType = first == last ? 0 : 5;
      p.baselineStart = baseline(p.start);
      p.baselineEnd = baseline(p.end);
      peaks.push_back(p);
    }
  }

  // The filters that need the finished peak.
  double highest = 0.0;
  for (const auto& p : peaks) highest = std::max(highest, p.height);
  std::erase_if(peaks, [&](const ChromatographicPeak& p) {
    const double width_minutes = p.endTime - p.startTime;
    return !(c.y[p.apex] > search.noiseLevel) || p.height < search.minimumHeight ||
           width_minutes < search.minimumWidth ||
           static_cast<double>(p.end - p.start + 1) < search.minimumPoints ||
           p.area < search.minimumArea ||
           (search.maximumWidth > 0.0 && width_minutes > search.maximumWidth) ||
           p.height < search.minimumRelativeHeight / 100.0 * highest || p.height <= 0.0;
  });
  return peaks;
}

}  // namespace velmora::processing
