/*
 * Builds a simulated data-dependent run from compounds with Gaussian elution profiles and writes
 * it as mzML or .vdat. MakeSyntheticRun steps through cycles from start to end. For each polarity
 * it makes one or two survey scans of background ions plus compound peaks, then top-N MS2 scans,
 * each optionally followed by an MS3 on the compound's first neutral loss. Finish closes every
 * spectrum by setting its TIC, base peak and observed range. run.fragmented runs parallel to
 * run.spectra: -1 for a survey, otherwise the index of the fragmented compound. WriteSyntheticVdat
 * goes through a staging mzML, so .vdat output passes through the mzML writer and reader.
 */
#include "velmora/host/data/synthetic_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>

#include "velmora/host/data/data_file.h"
#include "velmora/host/data/mzml_writer.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

// Centroided points; equal m/z add up.
void Finish(Spectrum& s, const std::map<double, double>& points) {
  s.mz.clear();
  s.intensity.clear();
  double tic = 0;
  // The map is ordered, so m/z comes out ascending, and observed_range below takes the first and
  // last point as low and high.
  for (const auto& [mz, y] : points) {
    s.mz.push_back(mz);
    // Rounding through float matches the .vdat layout, which keeps intensity as float32, so a
    // value read back equals the one made here.
    s.intensity.push_back(static_cast<double>(static_cast<float>(y)));  // as stored by real instruments
    tic += s.intensity.back();
    // Strict >: among equal maxima the lowest m/z stays the base peak.
    if (s.intensity.back() > s.info.base_peak_intensity) {
      s.info.base_peak_intensity = s.intensity.back();
      s.info.base_peak_mz = mz;
    }
  }
  s.info.total_ion_current = tic;
  s.info.tic_recorded = true;  // as instruments record it
  s.info.point_count = s.mz.size();
  // With no points, observed_range stays unset.
  if (!s.mz.empty()) s.info.observed_range = MzRange{s.mz.front(), s.mz.back()};
}

std::string Sign(Polarity p) { return p == Polarity::kNegative ? "-" : "+"; }

// Filter-string numbers as instruments print them: two decimals for chains.
std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

CvTerm ActivationOf(Analyzer analyzer) {
  if (analyzer == Analyzer::kIonTrap) return {"MS:1000133", "collision-induced dissociation", ""};
  return {"MS:1000422", "beam-type collision-induced dissociation", ""};
}

}  // namespace

double SyntheticIntensity(const SyntheticCompound& c, double t) {
  // Normalised Gaussian whose integral over time is c.area. For example, area 1 and sigma 0.1 min
  // give 1/(0.1·2.5066) ≈ 3.99 at the apex.
  const double z = (t - c.apex_minutes) / c.sigma_minutes;
  return c.area / (c.sigma_minutes * std::sqrt(2.0 * std::numbers::pi)) * std::exp(-0.5 * z * z);
}

SyntheticRun MakeSyntheticRun(const std::vector<SyntheticCompound>& compounds, const SyntheticRunOptions& o) {
  SyntheticRun run;
  run.name = o.name;
  run.acquisition_method = o.acquisition_method;
  std::mt19937 rng(o.seed);
  std::normal_distribution<double> noise(0.0, o.noise_sd);
  std::uniform_real_distribution<double> where(o.survey_window.low, o.survey_window.high);
  // A negative background_ions count gives no background.
  std::vector<double> background(static_cast<size_t>(std::max(0, o.background_ions)));
  // Rounded to four decimals, e.g. 523.456789 becomes 523.4568.
  for (double& mz : background) mz = std::round(where(rng) * 1e4) / 1e4;

  // Seconds to minutes: a 3 s cycle is 0.05 min.
  const double cycle = o.cycle_seconds / 60.0;
  const double step = o.scan_seconds / 60.0;
  std::vector<Polarity> polarities{Polarity::kPositive};
  if (o.both_polarities) polarities.push_back(Polarity::kNegative);

  int scan_number = 0;
  // Scan numbers run across the whole run from 1, so native ids are "scan=1", "scan=2", and so on,
  // in acquisition order.
  auto next_info = [&](int level, Polarity p, double t) {
    ScanInfo info;
    info.native_id = "scan=" + std::to_string(++scan_number);
    info.ms_level = level;
    info.polarity = p;
    info.centroided = true;
    info.time_minutes = t;
    info.analyzer = o.analyzer;
    return info;
  };
  auto survey = [&](Polarity p, double t, MzRange window) {
    Spectrum s;
    s.info = next_info(1, p, t);
    s.info.scan_window = window;
    s.info.description = "FTMS " + Sign(p) + " p ESI Full ms [" + std::to_string(window.low) + "-" + std::to_string(window.high) + "]";
    std::map<double, double> points;
    auto in_window = [&](double mz) { return mz >= window.low && mz <= window.high; };
    for (double mz : background) {
      // Noise is drawn afresh for every survey and clamped so no point goes negative.
      if (in_window(mz)) points[mz] += std::max(0.0, o.baseline + noise(rng));
    }
    for (const auto& c : compounds) {
      if (c.polarity != p || !in_window(c.mz)) continue;
      points[c.mz] += std::max(0.0, o.baseline + noise(rng) + SyntheticIntensity(c, t));
    }
    Finish(s, points);
    run.spectra.push_back(std::move(s));
    run.fragmented.push_back(-1);
  };

  // The 1e-12 slack keeps the last cycle when summed steps undershoot, e.g. ten steps of 0.1 sum
  // to 0.9999999999999999.
  for (double t0 = o.start_minutes; t0 <= o.end_minutes + 1e-12; t0 += cycle) {
    double t = t0;
    for (Polarity p : polarities) {
      survey(p, t, o.survey_window);
      // Each scan advances t by one scan time, so scans within a cycle have rising times.
      t += step;
      if (o.second_survey) {
        survey(p, t, o.second_survey_window);
        t += step;
      }
      // Top-N of the survey: the most intense compounds of this polarity above the trigger.
      std::vector<std::pair<double, size_t>> candidates;
      for (size_t i = 0; i < compounds.size(); ++i) {
        const auto& c = compounds[i];
        // The trigger is judged at the cycle start t0 and only within the first survey window,
        // even though the survey was sampled at t.
        const double y = SyntheticIntensity(c, t0);
        if (c.polarity == p && y > o.trigger_level && c.mz >= o.survey_window.low && c.mz <= o.survey_window.high) {
          candidates.emplace_back(y, i);
        }
      }
      // Most intense first; std::sort is not stable, so the order of ties is unspecified.
      std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      if (candidates.size() > static_cast<size_t>(o.top_n)) candidates.resize(static_cast<size_t>(o.top_n));
      const Analyzer product_analyzer = o.product_analyzer == Analyzer::kUnknown ? o.analyzer : o.product_analyzer;
      const bool trap = product_analyzer == Analyzer::kIonTrap;
      const std::string analyzer_word = trap ? "ITMS " : "FTMS ";
      const std::string activation_word = trap ? "@cid" : "@hcd";
      const std::string window_text = " [" + Fixed(o.product_window.low, 2) + "-" + Fixed(o.product_window.high, 2) + "]";
      // The MS2 scans reference the first survey of this polarity, skipping the second survey when
      // one was made.
      const std::string survey_id = run.spectra[run.spectra.size() - 1 - (o.second_survey ? 1 : 0)].info.native_id;
      for (const auto& [y, i] : candidates) {
        const auto& c = compounds[i];
        Spectrum s;
        s.info = next_info(2, p, t);
        s.info.analyzer = product_analyzer;
        s.info.scan_window = o.product_window;
        Precursor pr;
        pr.mz = c.mz;
        // The recorded precursor intensity is the model value at t0, rounded as float like the
        // spectra.
        pr.intensity = static_cast<double>(static_cast<float>(y));
        pr.charge = c.charge;
        pr.collision_energy = o.collision_energy;
        pr.isolation = MzRange{c.mz - o.isolation_half_width, c.mz + o.isolation_half_width};
        pr.isolation_target = c.mz;
        pr.activation = {ActivationOf(product_analyzer)};
        pr.spectrum_ref = survey_id;
        s.info.precursor = pr;
        // The MS2 filter text prints the precursor at four decimals. The MS3 text below prints its
        // chain at two, the form Sample::FindParent matches within 0.006.
        s.info.description = analyzer_word + Sign(p) + (trap ? " c" : " p") + " ESI d Full ms2 " + Fixed(c.mz, 4) +
                             activation_word + Fixed(o.collision_energy, 2) + window_text;
        std::map<double, double> points;
        // Every product ion gets the same intensity, the compound's signal at this scan's time
        // scaled by product_fraction.
        const double product = c.product_fraction * SyntheticIntensity(c, t);
        auto add = [&](std::map<double, double>& into, double mz, double v) {
          if (mz >= o.product_window.low && mz <= o.product_window.high) into[mz] += v;
        };
        add(points, c.mz, product);
        // Losses and fragments outside the product window are dropped; coinciding m/z add up in
        // the map.
        for (double loss : c.neutral_losses) add(points, c.mz - loss, product);
        for (double f : c.fragments) add(points, f, product);
        Finish(s, points);
        const std::string ms2_id = s.info.native_id;
        run.spectra.push_back(std::move(s));
        run.fragmented.push_back(static_cast<int>(i));
        t += step;
        if (o.ms3_on_first_loss && !c.neutral_losses.empty()) {
          // The MS3 isolates the first-loss ion, and its spectrum_ref names the MS2 it follows
          // rather than the survey.
          const double parent = c.mz - c.neutral_losses.front();
          Spectrum m3;
          m3.info = next_info(3, p, t);
          m3.info.analyzer = product_analyzer;
          m3.info.scan_window = o.product_window;
          Precursor p3;
          p3.mz = parent;
          p3.intensity = static_cast<double>(static_cast<float>(product));
          p3.charge = c.charge;
          p3.collision_energy = o.collision_energy;
          p3.isolation = MzRange{parent - o.isolation_half_width, parent + o.isolation_half_width};
          p3.isolation_target = parent;
          p3.activation = {ActivationOf(product_analyzer)};
          p3.spectrum_ref = ms2_id;
          m3.info.precursor = p3;
          m3.info.description = analyzer_word + Sign(p) + (trap ? " c" : " p") + " ESI d Full ms3 " + Fixed(c.mz, 2) +
                                activation_word + Fixed(o.collision_energy, 2) + " " + Fixed(parent, 2) + activation_word +
                                Fixed(o.collision_energy, 2) + window_text;
          std::map<double, double> products;
          for (double f : c.fragments) {
            // Only fragments lighter than the isolated ion appear, at half the MS2 product
            // intensity.
            if (f < parent) add(products, f, 0.5 * product);
          }
          Finish(m3, products);
          run.spectra.push_back(std::move(m3));
          run.fragmented.push_back(static_cast<int>(i));
          t += step;
        }
      }
    }
  }

  if (o.adc_channel) {
    AdcChannel ch;
    ch.name = "ADC1";
    // The ADC trace is sampled on its own time step. It sums every compound regardless of
    // polarity, scaled down by adc_divisor.
    for (double t = o.start_minutes; t <= o.end_minutes + 1e-12; t += o.adc_step_minutes) {
      double v = 0;
      for (const auto& c : compounds) v += SyntheticIntensity(c, t) / o.adc_divisor;
      ch.time_minutes.push_back(t);
      ch.value.push_back(v);
    }
    run.adc.push_back(std::move(ch));
  }
  return run;
}

void WriteSyntheticMzml(const SyntheticRun& run, const std::filesystem::path& path) {
  std::vector<ScanInfo> infos;
  infos.reserve(run.spectra.size());
  // The writer gets every scan's metadata before any spectrum, and the spectra are then added in
  // the same order.
  for (const auto& s : run.spectra) infos.push_back(s.info);
  MzmlWriter writer(path, run.name, infos, run.acquisition_method);
  for (const auto& s : run.spectra) writer.Add(s);
  writer.Finish({}, run.adc);
}

void WriteSyntheticVdat(const SyntheticRun& run, const std::filesystem::path& path) {
  auto staging = path;
  // The staging mzML sits beside the target as path + ".source.mzML" and is removed whether the
  // append succeeds or throws.
  staging += ".source.mzML";
  WriteSyntheticMzml(run, staging);
  try {
    // The mzML holds one sample, index 0. If path already exists, the run is appended to it as a
    // further sample.
    AppendSample(*DataFile::Open(staging), 0, path);
  } catch (...) {
    std::filesystem::remove(staging);
    throw;
  }
  std::filesystem::remove(staging);
}

}  // namespace velmora::data
