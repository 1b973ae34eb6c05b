#include "velmora/host/processing/centroiding.h"


#include <algorithm>
#include <array>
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

// ---- The apex from a peak model (CentroidSettings::fitApex) --------------------------
//
// The centre of mass of a peak's top lies on its apex only for a symmetric peak; the
// top of a tailed peak leans to the tail (a time-of-flight peak whose high side is 1.25
// times as wide as its low one: 1.6 % of a FWHM). The model here is a Gaussian with a
// cubic term in its logarithm,
//
//     f(x) = H exp(-u^2/2 + g u^3),   u = (x - m) / s,
//
// whose apex is m whatever its skew g. It is fitted by least squares to the raw points
// of the whole peak down to kFitFloor of its height, over a straight local baseline
// through the smoothed minima on either side, so the steep flanks, many points, fix the
// position rather than the few noisy points of the top.

constexpr double kFitFloor = 0.15;  // lowest point fitted, as a fraction of the height
constexpr double kSqrt2Ln2 = 1.1774100225154747;

struct PeakWindow {
  std::size_t a = 0, b = 0;  // raw points fitted, inclusive
  double x0 = 0.0, base0 = 0.0, slope = 0.0;
  double height = 0.0;  // of the smoothed apex above the baseline
  double fwhm = 0.0;    // between the first smoothed points below half that height
  double Base(double x) const { return base0 + slope * (x - x0); }
};

// The points to fit; false where the peak has too few of them on either side.
bool WindowOf(const Series& s, std::size_t first, std::size_t last, std::size_t apex, PeakWindow& w) {
  if (last < first + 4 || apex <= first || apex >= last) return false;
  // Where a neighbour's points end the peak, the valley is the neighbour's last point.
  const std::size_t left = first > 0 && s.y[first - 1] < s.y[first] ? first - 1 : first;
  w.x0 = s.x[left];
  w.base0 = s.y[left];
  w.slope = (s.y[last] - s.y[left]) / (s.x[last] - s.x[left]);
  w.height = s.y[apex] - w.Base(s.x[apex]);
  if (!(w.height > 0.0)) return false;
  const auto above = [&](std::size_t k, double fraction) { return s.y[k] - w.Base(s.x[k]) >= fraction * w.height; };
  std::size_t a = apex, b = apex;
  while (a > first && above(a - 1, kFitFloor)) --a;
  while (b < last && above(b + 1, kFitFloor)) ++b;
  if (b - a + 1 < 7 || apex - a < 2 || b - apex < 2) return false;
  w.a = a;
  w.b = b;
  std::size_t l = apex, r = apex;
  while (l > a && above(l, 0.5)) --l;
  while (r < b && above(r, 0.5)) ++r;
  w.fwhm = s.x[r] - s.x[l];
  return w.fwhm > 0.0;
}

// Solves m d = v for a symmetric positive definite m (Cholesky).
bool SolveSymmetric(std::array<std::array<double, 4>, 4> m, std::array<double, 4> v, std::array<double, 4>& d) {
  for (int j = 0; j < 4; ++j) {
    double s = m[j][j];
    for (int k = 0; k < j; ++k) s -= m[j][k] * m[j][k];
    if (!(s > 0.0)) return false;
    m[j][j] = std::sqrt(s);
    for (int i = j + 1; i < 4; ++i) {
      double t = m[i][j];
      for (int k = 0; k < j; ++k) t -= m[i][k] * m[j][k];
      m[i][j] = t / m[j][j];
    }
  }
  for (int i = 0; i < 4; ++i) {
    double t = v[i];
    for (int k = 0; k < i; ++k) t -= m[i][k] * v[k];
    v[i] = t / m[i][i];
  }
  for (int i = 3; i >= 0; --i) {
    double t = v[i];
    for (int k = i + 1; k < 4; ++k) t -= m[k][i] * v[k];
    v[i] = t / m[i][i];
  }
  d = v;
  return true;
}

// Levenberg-Marquardt on height, apex, sigma and skew from the top's centroid. False
// where the fit fails or gives no sane peak: the apex outside the window or further
// than a quarter of a FWHM from the centroid, a width unlike the profile's, or a skew
// so strong that the model turns up again inside the window.
bool FitApex(const Series& raw, const PeakWindow& w, double centroid, double& apex) {
  std::array<double, 4> p{w.height, centroid, w.fwhm / (2.0 * kSqrt2Ln2), 0.0};
  const auto cost = [&](const std::array<double, 4>& q, std::array<std::array<double, 4>, 4>* jtj,
                        std::array<double, 4>* jtr) {
    double sum = 0.0;
    if (jtj != nullptr) *jtj = {}, *jtr = {};
    for (std::size_t k = w.a; k <= w.b; ++k) {
      const double u = (raw.x[k] - q[1]) / q[2];
      const double f = q[0] * std::exp(u * u * (q[3] * u - 0.5));
      const double r = raw.y[k] - w.Base(raw.x[k]) - f;
      sum += r * r;
      if (jtj == nullptr) continue;
      const double by_apex = f * (u - 3.0 * q[3] * u * u) / q[2];
      const std::array<double, 4> g{f / q[0], by_apex, by_apex * u, f * u * u * u};
      for (int i = 0; i < 4; ++i) {
        (*jtr)[i] += g[i] * r;
        for (int j = 0; j < 4; ++j) (*jtj)[i][j] += g[i] * g[j];
      }
    }
    return sum;
  };
  std::array<std::array<double, 4>, 4> jtj;
  std::array<double, 4> jtr;
  double current = cost(p, &jtj, &jtr);
  double lambda = 1e-3;
  for (int iteration = 0; iteration < 50; ++iteration) {
    auto m = jtj;
    for (int i = 0; i < 4; ++i) m[i][i] *= 1.0 + lambda;
    std::array<double, 4> step{};
    if (!SolveSymmetric(m, jtr, step)) return false;
    const std::array<double, 4> q{p[0] + step[0], p[1] + step[1], p[2] + step[2], p[3] + step[3]};
    const double trial = q[0] > 0.0 && q[2] > 0.0 ? cost(q, nullptr, nullptr) : HUGE_VAL;
    if (trial <= current) {
      const bool settled = current - trial <= 1e-10 * current || std::fabs(step[1]) < 1e-7 * w.fwhm;
      p = q;
      current = cost(p, &jtj, &jtr);
      lambda = std::max(lambda / 10.0, 1e-9);
      if (settled) break;
    } else if ((lambda *= 10.0) > 1e8) {
      break;
    }
  }
  const double model_fwhm = 2.0 * kSqrt2Ln2 * p[2];
  const double reach = std::max(raw.x[w.b] - p[1], p[1] - raw.x[w.a]) / p[2];  // in sigmas
  if (!std::isfinite(p[1]) || p[1] <= raw.x[w.a] || p[1] >= raw.x[w.b]) return false;
  if (std::fabs(p[1] - centroid) > 0.25 * w.fwhm) return false;
  if (model_fwhm > 2.0 * w.fwhm || 2.0 * model_fwhm < w.fwhm) return false;
  // log f turns up again at u = 1 / (3 g): keep well short of that.
  if (3.0 * std::fabs(p[3]) * reach > 0.8) return false;
  apex = p[1];
  return true;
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
    PeakWindow window;
    if (settings.fitApex && WindowOf(s, first, last, apex, window)) FitApex(raw, window, c.mz, c.mz);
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
