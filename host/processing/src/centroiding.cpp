#include "velmora/host/processing/centroiding.h"


#include <algorithm>
#include <cmath>

namespace velmora::processing {

namespace {

// Apex of a sampled peak through the three points around its highest point, as a
// Gaussian (a parabola in log intensity), which is exact for Gaussian peak shapes.
void InterpolateApex(const Series& s, std::size_t apex, double& mz, double& height) {
  mz = s.x[apex];
  height = s.y[apex];
  if (apex == 0 || apex + 1 >= s.size()) return;
  const double y0 = s.y[apex - 1], y1 = s.y[apex], y2 = s.y[apex + 1];
  if (y0 <= 0.0 || y2 <= 0.0) return;
  const double l0 = std::log(y0), l1 = std::log(y1), l2 = std::log(y2);
  const double denominator = l0 - 2.0 * l1 + l2;
  if (denominator >= 0.0) return;
  const double offset = 0.5 * (l0 - l2) / denominator;  // in steps, within [-0.5, 0.5]
  if (std::fabs(offset) > 1.0) return;
  const double step = offset >= 0.0 ? s.x[apex + 1] - s.x[apex] : s.x[apex] - s.x[apex - 1];
  mz = s.x[apex] + offset * step;
  height = std::exp(l1 - 0.25 * (l0 - l2) * offset);
}

double CrossingX(const Series& s, std::size_t inside, std::size_t outside, double level) {
  const double y_in = s.y[inside], y_out = s.y[outside];
  if (y_in == y_out) return s.x[outside];
  return s.x[outside] + (s.x[inside] - s.x[outside]) * (level - y_out) / (y_in - y_out);
}

}  // namespace

std::vector<Centroid> CentroidProfile(const Series& raw, const CentroidSettings& settings) {
  std::vector<Centroid> peaks;
  const std::size_t n = raw.size();
  if (n == 0 || raw.y.size() != n) return peaks;
  const Series s{raw.x, Smooth(raw.y, settings.smoothingPoints)};
  std::vector<double> positive;
  for (double v : s.y) {
    if (v > 0.0) positive.push_back(v);
  }
  const double noise = Median(std::move(positive));

  std::size_t i = 0;
  std::size_t next_free = 0;  // first point not yet given to a peak
  while (i < n) {
    // A maximum is a point (or the middle of a flat top) higher than both sides.
    if (s.y[i] <= 0.0 || (i > 0 && s.y[i - 1] >= s.y[i])) {
      ++i;
      continue;
    }
    std::size_t top_end = i;
    while (top_end + 1 < n && s.y[top_end + 1] == s.y[i]) ++top_end;
    if (top_end + 1 < n && s.y[top_end + 1] > s.y[i]) {
      i = top_end + 1;
      continue;
    }
    const std::size_t apex = (i + top_end) / 2;
    std::size_t first = apex;
    while (first > next_free && s.y[first - 1] <= s.y[first] && s.y[first] > 0.0) --first;
    std::size_t last = top_end;
    while (last + 1 < n && s.y[last + 1] <= s.y[last] && s.y[last] > 0.0) ++last;

    Centroid c;
    c.first = first;
    c.last = last;
    double apex_mz = 0.0;
    InterpolateApex(s, apex, apex_mz, c.height);
    if (top_end != i) apex_mz = (s.x[i] + s.x[top_end]) / 2.0;

    // Centroid of the top: weights are the intensity above the cut level.
    const double level = s.y[apex] * std::clamp(settings.heightPercent, 0.0, 100.0) / 100.0;
    double weight = 0.0, weighted = 0.0;
    std::size_t a = apex, b = apex;
    while (a > first && s.y[a - 1] >= level) --a;
    while (b < last && s.y[b + 1] >= level) ++b;
    for (std::size_t k = a; k <= b; ++k) {
      weight += s.y[k] - level;
      weighted += (s.y[k] - level) * s.x[k];
    }
    // Too few points above the cut say nothing about the shape: take the apex.
    c.mz = (b - a >= 2 && weight > 0.0) ? weighted / weight : apex_mz;
    const double smoothed_height = c.height;
    if (settings.smoothingPoints > 1) {
      std::size_t raw_apex = a;
      for (std::size_t k = a; k <= b; ++k) {
        if (raw.y[k] > raw.y[raw_apex]) raw_apex = k;
      }
      double unused = 0.0;
      InterpolateApex(raw, raw_apex, unused, c.height);
    }

    // Width on the smoothed profile, whose noise does not cut the half-height line early.
    const double half = smoothed_height / 2.0;
    std::size_t l = apex, r = apex;
    while (l > first && s.y[l] >= half) --l;
    while (r < last && s.y[r] >= half) ++r;
    if (s.y[l] < half && s.y[r] < half) {
      c.fwhm = CrossingX(s, r - 1, r, half) - CrossingX(s, l + 1, l, half);
    }
    for (std::size_t k = first; k < last; ++k) {
      c.area += 0.5 * (raw.y[k] + raw.y[k + 1]) * (raw.x[k + 1] - raw.x[k]);
    }
    c.signalToNoise = noise > 0.0 ? c.height / noise : 0.0;
    peaks.push_back(c);
    next_free = last + 1;
    i = last + 1;
  }

  // A shoulder: its valley towards a higher neighbour stays above half its height.
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    auto& p = peaks[k];
    const bool left_high = k > 0 && peaks[k - 1].height > p.height &&
                           peaks[k - 1].last + 1 == p.first &&
                           std::min(s.y[p.first], s.y[peaks[k - 1].last]) > 0.5 * p.height;
    const bool right_high = k + 1 < peaks.size() && peaks[k + 1].height > p.height &&
                            p.last + 1 == peaks[k + 1].first &&
                            std::min(s.y[p.last], s.y[peaks[k + 1].first]) > 0.5 * p.height;
    p.shoulder = left_high || right_high;
  }
  return MergeCentroids(std::move(peaks), settings.mergeDistance);
}

std::vector<Centroid> CentroidsOfCentroided(const Series& s) {
  std::vector<Centroid> peaks;
  std::vector<double> heights;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.y[i] <= 0.0) continue;
    Centroid c;
    c.mz = s.x[i];
    c.height = s.y[i];
    c.area = s.y[i];
    c.first = c.last = i;
    peaks.push_back(c);
    heights.push_back(s.y[i]);
  }
  const double noise = Median(std::move(heights));
  for (auto& c : peaks) c.signalToNoise = noise > 0.0 ? c.height / noise : 0.0;
  return peaks;
}

std::vector<Centroid> MergeCentroids(std::vector<Centroid> centroids, double distance) {
  if (distance <= 0.0 || centroids.size() < 2) return centroids;
  std::vector<Centroid> merged;
  for (auto& c : centroids) {
    if (!merged.empty() && c.mz - merged.back().mz < distance) {
      auto& m = merged.back();
      const double weight = m.height + c.height;
      m.mz = weight > 0.0 ? (m.mz * m.height + c.mz * c.height) / weight : m.mz;
      if (c.height > m.height) {
        m.fwhm = c.fwhm;
        m.signalToNoise = c.signalToNoise;
        m.shoulder = c.shoulder;
        m.height = c.height;
      }
      m.area += c.area;
      m.last = c.last;
    } else {
      merged.push_back(c);
    }
  }
  return merged;
}

}  // namespace velmora::processing
