#pragma once
// A synthetic data-dependent run whose ground truth is known, for the tests of
// every area that reads data.
//
// Each cycle: a survey scan (centroided), optionally a second survey scan over
// another window, then up to top_n dependent product-ion scans of the most intense
// compounds above the trigger level; with both polarities the cycle repeats the
// pattern in negative mode. Every compound elutes as a Gaussian
//   I(t) = area / (sigma * sqrt(2 pi)) * exp(-(t - apex)^2 / (2 sigma^2))
// (t in minutes, so `area` is the integral in counts x minutes), on top of a flat
// baseline with Gaussian noise of standard deviation noise_sd at the compound's
// m/z in every survey scan. Product-ion scans hold the precursor minus each neutral
// loss and each fragment, at product_fraction x the precursor's current intensity.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/host/data/sample.h"
#include "velmora/host/data/spectrum.h"

namespace velmora::data {

struct SyntheticCompound {
  double mz = 0.0;                       // precursor m/z in the survey scan
  Polarity polarity = Polarity::kPositive;
  int16_t charge = 1;
  double apex_minutes = 1.0;
  double sigma_minutes = 0.05;
  double area = 1.0e6;                   // counts x minutes
  std::vector<double> neutral_losses;    // products at mz - loss
  std::vector<double> fragments;         // products at these m/z
  double product_fraction = 0.5;
};

struct SyntheticRunOptions {
  std::string name = "SyntheticDDA";
  std::string acquisition_method;        // recorded with the sample when not empty
  double start_minutes = 0.0;
  double end_minutes = 5.0;
  double cycle_seconds = 1.2;            // survey to survey
  double scan_seconds = 0.1;             // spacing of the scans inside a cycle
  int top_n = 3;
  double trigger_level = 5000.0;         // a compound above this (signal only) is fragmented
  double baseline = 1000.0;              // counts under every compound's m/z
  double noise_sd = 100.0;               // Gaussian, at every survey point
  int background_ions = 20;              // noise-only ions at fixed random m/z
  MzRange survey_window{100.0, 1000.0};
  MzRange product_window{50.0, 1000.0};
  double collision_energy = 30.0;
  double isolation_half_width = 0.5;
  Analyzer analyzer = Analyzer::kOrbitrap;
  // The product-ion scans' analyzer when it differs from the survey's (a hybrid
  // instrument: orbitrap surveys, ion-trap MS2); unknown means the same as `analyzer`.
  Analyzer product_analyzer = Analyzer::kUnknown;
  // After each MS2 scan of a compound with a neutral loss, an MS3 scan of the MS2's
  // first neutral-loss product (precursor chain in the filter string, the MS2 scan as
  // its parent reference); its products are the compound's fragments below it.
  bool ms3_on_first_loss = false;
  bool both_polarities = false;
  bool second_survey = false;            // a second MS1 experiment right after the first
  MzRange second_survey_window{100.0, 400.0};
  bool adc_channel = false;              // "ADC1": sum of the compounds' profiles / adc_divisor
  double adc_divisor = 1000.0;
  double adc_step_minutes = 0.01;
  uint32_t seed = 7;
};

struct SyntheticRun {
  std::string name;
  std::string acquisition_method;
  std::vector<Spectrum> spectra;         // acquisition order
  std::vector<AdcChannel> adc;
  // Ground truth: for each spectrum, the compound it fragmented (index into the
  // compound list), or -1 for survey scans.
  std::vector<int> fragmented;
};

// The noise-free signal of a compound at time t (minutes).
double SyntheticIntensity(const SyntheticCompound& compound, double t_minutes);

SyntheticRun MakeSyntheticRun(const std::vector<SyntheticCompound>& compounds, const SyntheticRunOptions& options);

// Writes the run as indexed mzML, or as a .vdat with the run as its first sample.
void WriteSyntheticMzml(const SyntheticRun& run, const std::filesystem::path& path);
void WriteSyntheticVdat(const SyntheticRun& run, const std::filesystem::path& path);

}  // namespace velmora::data
