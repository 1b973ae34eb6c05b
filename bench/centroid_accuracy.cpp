// How close the host's centroids of profile spectra come to the truth.
//
//   bench_centroid_accuracy [--height-percent P] [--fit-apex] [PROFILE.mzML REFERENCE.mzML]
//
// 1. Synthetic profile peaks whose apex is known: a Gaussian, the tailed peak of a
//    time-of-flight analyzer (a Gaussian with an exponential tail to high m/z) and an
//    orbitrap's peak (Lorentzian wings under a Gaussian core, the high side slightly
//    wider), sampled as the instruments sample them, on a sloping baseline with
//    Gaussian noise, at S/N (apex height over the noise's standard deviation) 10, 30,
//    100 and 1000. Each row: 2,000 peaks at random m/z from 150 to 2,000 with random
//    offsets against the sampling grid; the error of the centroid nearest to the
//    apex, in ppm.
// 2. With a real profile spectrum and an independent peak picker's centroids of it:
//    how many reference centroids have one of ours within 5 ppm, all of them and
//    those the reference gives an S/N of 10 or more (its "SignalToNoise" array).
//
// Prints Markdown tables (bench/README.md, "Centroids against ground truth").

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "velmora/host/data/data_file.h"
#include "velmora/host/processing/centroiding.h"

namespace {

using velmora::processing::Centroid;
using velmora::processing::CentroidProfile;
using velmora::processing::Series;

constexpr double kPi = 3.14159265358979323846;

struct Shape {
  const char* name;
  double resolution;      // m/z over FWHM
  double pointsPerFwhm;   // sampling
  // The profile of a peak of apex height 1 at offset d (in FWHM units) from its
  // centre parameter; apexOffset is where its maximum lies (FWHM units).
  std::function<double(double)> profile;
  double apexOffset = 0.0;
};

double Gaussian(double d) { return std::exp(-4.0 * std::log(2.0) * d * d); }

// Exponentially modified Gaussian in FWHM units: sigma of the core, tau of the tail.
double Emg(double d, double sigma, double tau) {
  const double l = 1.0 / tau;
  return 0.5 * l * std::exp(0.5 * l * (l * sigma * sigma - 2.0 * d)) *
         std::erfc((l * sigma * sigma - d) / (std::sqrt(2.0) * sigma));
}

double ApexOf(const std::function<double(double)>& f) {
  double best = 0.0, top = f(0.0);
  for (double d = -2.0; d <= 2.0; d += 1e-5) {
    if (f(d) > top) top = f(d), best = d;
  }
  return best;
}

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  shapes.push_back({"Gaussian", 30000.0, 8.0, Gaussian});
  // Time of flight: arrival times tail late, so the peak tails to high m/z. Shaped and
  // sampled as the bundled MALDI-TOF profile spectrum is: the independent picker's
  // fits of it give its peaks a high-m/z half width 1.25 times the low one (median of
  // its 94) and a resolution of 5,000 to 16,000, and its points lie 8 to 10 to a
  // FWHM. An exponentially modified Gaussian with a core sigma of 0.3 and a tail of
  // 0.42 (in FWHM) has that asymmetry at half height.
  {
    const double sigma = 0.3, tau = 0.42;
    const auto raw = [=](double d) { return Emg(d, sigma, tau); };
    const double apex = ApexOf(raw), top = raw(apex);
    shapes.push_back({"TOF (exponential tail)", 10000.0, 9.0, [=](double d) { return raw(d) / top; }, apex});
  }
  // Orbitrap: a Gaussian core with 30 % Lorentzian wings, the high side 15 % wider.
  shapes.push_back({"orbitrap (Lorentzian wings, asymmetric)", 70000.0, 10.0, [](double d) {
                      const double w = d > 0 ? d / 1.15 : d;
                      return 0.7 * Gaussian(w) + 0.3 / (1.0 + 4.0 * w * w);
                    }});
  return shapes;
}

struct Stats {
  double median = 0.0, p95 = 0.0, bias = 0.0;
  double spread = 0.0;  // median |error - bias|: what stays once a calibration takes the offset

  double found = 0.0;  // fraction of peaks with a centroid within half a FWHM
};

velmora::processing::CentroidSettings settings;

Stats Measure(const Shape& shape, double sn, std::mt19937& rng) {
  constexpr int kPeaks = 2000;
  constexpr double kHeight = 1.0e5;
  std::uniform_real_distribution<double> mz_of(150.0, 2000.0), phase(0.0, 1.0), slope(-0.3, 0.3);
  std::normal_distribution<double> noise(0.0, kHeight / sn);
  std::vector<double> apexes(kPeaks);
  for (double& a : apexes) a = mz_of(rng);
  std::sort(apexes.begin(), apexes.end());
  Series s;
  std::vector<double> fwhms;
  double last_end = 0.0;
  std::vector<double> kept;
  for (const double apex : apexes) {
    const double fwhm = apex / shape.resolution;
    const double step = fwhm / shape.pointsPerFwhm;
    const double from = apex - 8.0 * fwhm, to = apex + 8.0 * fwhm;
    if (from <= last_end) continue;  // peaks stand apart
    last_end = to;
    kept.push_back(apex);
    fwhms.push_back(fwhm);
    // A baseline of 3 noise deviations plus a local slope across the peak's window.
    const double base = 3.0 * kHeight / sn, tilt = slope(rng) * kHeight / sn;
    const double centre = apex - shape.apexOffset * fwhm;
    for (double x = from + phase(rng) * step; x < to; x += step) {
      const double y = kHeight * shape.profile((x - centre) / fwhm) + base + tilt * (x - apex) / (8.0 * fwhm) + noise(rng);
      s.x.push_back(x);
      s.y.push_back(std::max(0.0, y));
    }
  }
  const auto centroids = CentroidProfile(s, settings);
  std::vector<double> errors, signed_errors;
  double signed_sum = 0.0;
  for (size_t i = 0; i < kept.size(); ++i) {
    const double apex = kept[i];
    const auto at = std::lower_bound(centroids.begin(), centroids.end(), apex,
                                     [](const Centroid& c, double m) { return c.mz < m; });
    double best = 1e300;
    for (auto it = at == centroids.begin() ? at : at - 1; it != centroids.end() && it <= at; ++it) {
      if (std::fabs(it->mz - apex) < std::fabs(best)) best = it->mz - apex;
    }
    if (std::fabs(best) > 0.5 * fwhms[i]) continue;
    const double ppm = best / apex * 1e6;
    errors.push_back(std::fabs(ppm));
    signed_errors.push_back(ppm);
    signed_sum += ppm;
  }
  Stats stats;
  stats.found = static_cast<double>(errors.size()) / static_cast<double>(kept.size());
  if (errors.empty()) return stats;
  std::sort(errors.begin(), errors.end());
  stats.median = errors[errors.size() / 2];
  stats.p95 = errors[std::min(errors.size() - 1, errors.size() * 95 / 100)];
  stats.bias = signed_sum / static_cast<double>(errors.size());
  for (double& e : signed_errors) e = std::fabs(e - stats.bias);
  std::sort(signed_errors.begin(), signed_errors.end());
  stats.spread = signed_errors[signed_errors.size() / 2];
  return stats;
}

void RealSpectrum(const std::string& profile_path, const std::string& reference_path) {
  const auto profile_file = velmora::data::DataFile::Open(profile_path);
  const auto reference_file = velmora::data::DataFile::Open(reference_path);
  const auto profile = profile_file->ReadSpectrum(0, 0);
  const auto reference = reference_file->ReadSpectrum(0, 0);
  std::vector<double> sn(reference->mz.size(), 0.0);
  for (const auto& array : reference->extra_arrays) {
    const bool named = std::any_of(array.terms.begin(), array.terms.end(),
                                   [](const velmora::data::CvTerm& t) { return t.value == "SignalToNoise"; });
    if (named && array.values.size() == sn.size()) sn = array.values;
  }
  const auto ours = CentroidProfile({profile->mz, profile->intensity}, settings);
  int all = 0, all_matched = 0, strong = 0, strong_matched = 0;
  std::vector<double> strong_deviations;
  std::printf("\n| reference m/z | reference S/N | nearest centroid, ppm |\n|---|---|---|\n");
  for (size_t i = 0; i < reference->mz.size(); ++i) {
    const double mz = reference->mz[i];
    const auto nearest = std::min_element(ours.begin(), ours.end(), [&](const Centroid& a, const Centroid& b) {
      return std::fabs(a.mz - mz) < std::fabs(b.mz - mz);
    });
    const double ppm = (nearest->mz - mz) / mz * 1e6;
    const bool matched = std::fabs(ppm) <= 5.0;
    ++all;
    all_matched += matched;
    if (sn[i] >= 10.0) {
      ++strong;
      strong_matched += matched;
      strong_deviations.push_back(std::fabs(ppm));
    }
    if (!matched) std::printf("| %.4f | %.1f | %+.1f |\n", mz, sn[i], ppm);
  }
  std::sort(strong_deviations.begin(), strong_deviations.end());
  const double median = strong_deviations.empty() ? 0.0 : strong_deviations[strong_deviations.size() / 2];
  std::printf("\nreal profile spectrum: %d of %d reference centroids within 5 ppm; with reference S/N >= 10: %d of %d "
              "(their median deviation %.2f ppm)\n",
              all_matched, all, strong_matched, strong, median);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--height-percent" && i + 1 < argc) {
      settings.heightPercent = std::stod(argv[++i]);
    } else if (arg == "--fit-apex") {
      settings.fitApex = true;
    } else {
      files.push_back(arg);
    }
  }
  if (settings.fitApex) {
    std::printf("apex of a skewed Gaussian fitted to each peak (the centroid of the top above %.0f %% where the fit "
                "fails)\n\n",
                settings.heightPercent);
  } else {
    std::printf("centroids on the top above %.0f %% of each peak's height\n\n", settings.heightPercent);
  }
  std::mt19937 rng(20261214);
  std::printf("| shape | S/N | found | median error, ppm | 95th percentile, ppm | mean signed error, ppm | median "
              "error less the mean, ppm |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Shape& shape : Shapes()) {
    for (const double sn : {10.0, 30.0, 100.0, 1000.0}) {
      const Stats s = Measure(shape, sn, rng);
      std::printf("| %s | %.0f | %.1f %% | %.3f | %.3f | %+.3f | %.3f |\n", shape.name, sn, 100.0 * s.found, s.median,
                  s.p95, s.bias, s.spread);
    }
  }
  if (files.size() == 2) RealSpectrum(files[0], files[1]);
  return 0;
}
