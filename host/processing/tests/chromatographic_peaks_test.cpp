// Chromatographic peaks against synthetic peaks of known apex, area and width.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "velmora/host/processing/chromatographic_peaks.h"

namespace velmora::processing {
namespace {

constexpr double kStep = 0.01;  // minutes between points
constexpr double kPi = 3.14159265358979323846;

Series Sample(const std::function<double(double)>& f, double end = 10.0) {
  Series s;
  for (int i = 0; i * kStep <= end + 1e-9; ++i) {
    s.x.push_back(i * kStep);
    s.y.push_back(f(i * kStep));
  }
  return s;
}

double Gaussian(double t, double apex, double sigma, double height) {
  return height * std::exp(-0.5 * (t - apex) * (t - apex) / (sigma * sigma));
}
double GaussianArea(double sigma, double height) { return height * sigma * std::sqrt(2 * kPi) * 60.0; }

// Exponentially modified Gaussian of area `area` (intensity x minutes), tail tau.
double Emg(double t, double mu, double sigma, double tau, double area) {
  const double lambda = 1.0 / tau;
  return area * lambda / 2.0 * std::exp(lambda / 2.0 * (2 * mu + lambda * sigma * sigma - 2 * t)) *
         std::erfc((mu + lambda * sigma * sigma - t) / (std::sqrt(2.0) * sigma));
}

PeakSearch Search(double noise_level = 100.0, double minimum_height = 50.0) {
  PeakSearch search;
  search.noiseLevel = noise_level;
  search.minimumHeight = minimum_height;
  return search;
}

struct Expected {
  double apex, area, height;
};

struct Case {
  const char* name;
  std::function<double(double)> signal;
  std::vector<Expected> peaks;
  double area_tolerance;  // relative
  int16_t baseline_type;
};

TEST(ChromatographicPeaks, KnownApexAreaAndHeight) {
  // The EMG's apex lies after mu; find it on a fine grid.
  const double mu = 6.0, sigma = 0.05, tau = 0.1, emg_area = 2000.0;
  double emg_apex = mu, emg_top = 0.0;
  for (double t = mu - 0.2; t < mu + 0.5; t += 1e-5) {
    if (Emg(t, mu, sigma, tau, emg_area) > emg_top) emg_top = Emg(t, mu, sigma, tau, emg_area), emg_apex = t;
  }
  const Case cases[] = {
      {"single", [](double t) { return Gaussian(t, 5.0, 0.05, 1e5); },
       {{5.0, GaussianArea(0.05, 1e5), 1e5}}, 0.01, 0},
      {"off-grid apex", [](double t) { return Gaussian(t, 5.004, 0.03, 5e4); },
       {{5.004, GaussianArea(0.03, 5e4), 5e4}}, 0.01, 0},
      {"tailing", [&](double t) { return Emg(t, mu, sigma, tau, emg_area); },
       {{emg_apex, emg_area * 60.0, emg_top}}, 0.01, 0},
      {"sloped baseline", [](double t) { return 2000.0 + 300.0 * t + Gaussian(t, 5.0, 0.05, 1e5); },
       {{5.0, GaussianArea(0.05, 1e5), 1e5}}, 0.01, 0},
      {"two separated", [](double t) { return Gaussian(t, 3.0, 0.05, 1e5) + Gaussian(t, 7.0, 0.08, 2e4); },
       {{3.0, GaussianArea(0.05, 1e5), 1e5}, {7.0, GaussianArea(0.08, 2e4), 2e4}}, 0.01, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto peaks = FindChromatographicPeaks(Sample(c.signal), Search());
    ASSERT_EQ(peaks.size(), c.peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      EXPECT_NEAR(peaks[i].apexTime, c.peaks[i].apex, kStep);
      EXPECT_NEAR(peaks[i].area, c.peaks[i].area, c.area_tolerance * c.peaks[i].area);
      EXPECT_NEAR(peaks[i].height, c.peaks[i].height, 0.01 * c.peaks[i].height);
      EXPECT_EQ(peaks[i].baselineType, c.baseline_type);
      EXPECT_LT(peaks[i].startTime, peaks[i].apexTime);
      EXPECT_GT(peaks[i].endTime, peaks[i].apexTime);
    }
  }
}

TEST(ChromatographicPeaks, OverlappingPeaksAreSplitAtTheValley) {
  // Resolution 1.25: the valley stays well above the baseline.
  const auto signal = [](double t) { return Gaussian(t, 4.0, 0.06, 8e4) + Gaussian(t, 4.3, 0.06, 5e4); };
  const auto peaks = FindChromatographicPeaks(Sample(signal), Search());
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_EQ(peaks[0].baselineType, 5);
  EXPECT_EQ(peaks[1].baselineType, 5);
  EXPECT_EQ(peaks[0].end, peaks[1].start);
  EXPECT_NEAR(peaks[0].apexTime, 4.0, kStep);
  EXPECT_NEAR(peaks[1].apexTime, 4.3, kStep);
  const double total = GaussianArea(0.06, 8e4) + GaussianArea(0.06, 5e4);
  EXPECT_NEAR(peaks[0].area + peaks[1].area, total, 0.01 * total);
  // The drop line shares out the overlap; each keeps its own area within 3 %.
  EXPECT_NEAR(peaks[0].area, GaussianArea(0.06, 8e4), 0.03 * GaussianArea(0.06, 8e4));
  EXPECT_NEAR(peaks[1].area, GaussianArea(0.06, 5e4), 0.03 * GaussianArea(0.06, 5e4));

  // A valley ratio of 0.5 takes the smaller peak as a shoulder when the valley stays
  // above half its height.
  const auto shoulder = [](double t) { return Gaussian(t, 4.0, 0.06, 8e4) + Gaussian(t, 4.18, 0.06, 5e4); };
  auto search = Search();
  search.valleyRatio = 0.5;
  EXPECT_EQ(FindChromatographicPeaks(Sample(shoulder), search).size(), 1u);
  search.valleyRatio = 1.0;
  EXPECT_EQ(FindChromatographicPeaks(Sample(shoulder), search).size(), 2u);
}

TEST(ChromatographicPeaks, PeaksInNoiseWithEstimatedThresholds) {
  // Two peaks at S/N 100 and 40 over 20 noise realisations: every apex within one
  // point; areas within 6 % each time and within 2 % on average (the baseline level
  // beside a peak cannot be known better than the noise allows).
  const Expected expected[] = {{2.5, GaussianArea(0.05, 5e4), 5e4}, {7.5, GaussianArea(0.05, 2e4), 2e4}};
  double mean_error[2] = {0.0, 0.0};
  constexpr int kRuns = 20;
  for (int seed = 1; seed <= kRuns; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 generator(static_cast<unsigned>(seed));
    std::normal_distribution<double> noise(0.0, 500.0);
    Series c = Sample([](double t) { return 1000.0 + Gaussian(t, 2.5, 0.05, 5e4) + Gaussian(t, 7.5, 0.05, 2e4); });
    for (auto& y : c.y) y += noise(generator);

    const auto thresholds = EstimateThresholds(c);
    ASSERT_TRUE(thresholds.has_value());
    EXPECT_NEAR(thresholds->minimumHeight, 1500.0, 300.0);  // 3 sigma
    const auto peaks = FindChromatographicPeaks(c, Search(thresholds->noiseLevel, thresholds->minimumHeight));
    ASSERT_EQ(peaks.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(peaks[i].apexTime, expected[i].apex, kStep);
      EXPECT_NEAR(peaks[i].area, expected[i].area, 0.06 * expected[i].area);
      EXPECT_NEAR(peaks[i].height, expected[i].height, 0.05 * expected[i].height);
      mean_error[i] += (peaks[i].area - expected[i].area) / expected[i].area / kRuns;
    }
  }
  EXPECT_LT(std::fabs(mean_error[0]), 0.02);
  EXPECT_LT(std::fabs(mean_error[1]), 0.02);
}

TEST(ChromatographicPeaks, PeaksCutOffByTheStartOrEndOfTheRunAreFoundWithTheirOneSide) {
  // A run that starts or ends on a compound's strongest scan: the apex is the first or
  // last point, the peak reaches from there to where its one flank comes back to the
  // baseline, and its area is that side's. An apex just outside the run leaves the
  // border point as the highest one.
  const double sigma = 0.05, height = 1e5, half = GaussianArea(sigma, height) / 2.0;
  struct CutCase {
    const char* name;
    std::function<double(double)> signal;
    double apex, border_value, area, base;
  };
  const double just_before = Gaussian(0.0, -0.02, sigma, height);
  const CutCase cases[] = {
      {"apex on the first point", [&](double t) { return Gaussian(t, 0.0, sigma, height); }, 0.0, height, half, 0.0},
      {"apex on the last point", [&](double t) { return Gaussian(t, 10.0, sigma, height); }, 10.0, height, half, 0.0},
      {"apex before the first point", [&](double t) { return Gaussian(t, -0.02, sigma, height); }, 0.0, just_before,
       0.0, 0.0},
      {"on a raised baseline", [&](double t) { return 3000.0 + Gaussian(t, 10.0, sigma, height); }, 10.0, height,
       half, 3000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto peaks = FindChromatographicPeaks(Sample(c.signal), Search());
    ASSERT_EQ(peaks.size(), 1u);
    const auto& p = peaks[0];
    EXPECT_DOUBLE_EQ(p.apexTime, c.apex);
    EXPECT_NEAR(p.height, c.border_value, 0.01 * c.border_value);
    if (c.apex == 0.0) {
      EXPECT_EQ(p.start, 0u);
      EXPECT_DOUBLE_EQ(p.startTime, 0.0);
      EXPECT_GT(p.endTime, c.apex + 2.0 * sigma);  // the whole falling flank
      EXPECT_LT(p.endTime, c.apex + 8.0 * sigma);
    } else {
      EXPECT_DOUBLE_EQ(p.endTime, 10.0);
      EXPECT_LT(p.startTime, c.apex - 2.0 * sigma);
      EXPECT_GT(p.startTime, c.apex - 8.0 * sigma);
    }
    if (c.area > 0.0) {
      EXPECT_NEAR(p.area, c.area, 0.02 * c.area);
    }
    EXPECT_NEAR(p.baselineStart, c.base, 0.01 * height);
    EXPECT_NEAR(p.baselineEnd, c.base, 0.01 * height);
  }

  // Beside an interior peak, both are found; a rise that is still climbing at the end
  // of the run is a peak too, and one that falls at its start.
  const auto both = FindChromatographicPeaks(
      Sample([&](double t) { return Gaussian(t, 0.0, sigma, height) + Gaussian(t, 5.0, sigma, 4e4); }), Search());
  ASSERT_EQ(both.size(), 2u);
  EXPECT_DOUBLE_EQ(both[0].apexTime, 0.0);
  EXPECT_NEAR(both[1].apexTime, 5.0, kStep);

  // A baseline that keeps rising to the end of the run is no peak cut off by it.
  EXPECT_TRUE(FindChromatographicPeaks(Sample([](double t) { return 2000.0 + 300.0 * t; }), Search()).empty());

  // Noise alone: the raw first and last points (the smoothing cannot reach past them)
  // make no peaks there with the estimated thresholds.
  for (int seed = 1; seed <= 50; ++seed) {
    std::mt19937 generator(static_cast<unsigned>(seed));
    std::normal_distribution<double> noise(0.0, 500.0);
    Series c = Sample([](double) { return 1000.0; }, 2.0);
    for (auto& y : c.y) y += noise(generator);
    const auto thresholds = EstimateThresholds(c);
    for (const auto& p : FindChromatographicPeaks(c, Search(thresholds->noiseLevel, thresholds->minimumHeight))) {
      EXPECT_NE(p.start, 0u) << "seed " << seed;
      EXPECT_NE(p.end, c.size() - 1) << "seed " << seed;
    }
  }
}

TEST(ChromatographicPeaks, DegenerateChromatogramsGiveNoPeak) {
  const Series cases[] = {
      {},
      {{1.0}, {5.0}},
      {{1.0, 2.0}, {5.0, 9.0}},
      Sample([](double) { return 0.0; }),
      Sample([](double) { return 1234.0; }),
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(FindChromatographicPeaks(c, Search(0.0, 0.0)).empty()) << c.size();
  }
  EXPECT_FALSE(EstimateThresholds({}).has_value());
  const auto flat = EstimateThresholds(Sample([](double) { return 1234.0; }));
  EXPECT_DOUBLE_EQ(flat->noiseLevel, 1234.0);
  EXPECT_DOUBLE_EQ(flat->minimumHeight, 0.0);
  // Any smoothing a user types gives finite numbers.
  auto wide = Search();
  wide.smoothingPoints = 32767;
  for (const auto& p : FindChromatographicPeaks(Sample([](double t) { return Gaussian(t, 5.0, 1.0, 1e5); }), wide)) {
    EXPECT_TRUE(std::isfinite(p.area) && std::isfinite(p.height) && std::isfinite(p.apexTime));
  }
  // Mismatched x and y are refused, not read past their end.
  EXPECT_TRUE(FindChromatographicPeaks({{1, 2, 3, 4}, {1, 9}}, Search(0, 0)).empty());
}

}  // namespace
}  // namespace velmora::processing
