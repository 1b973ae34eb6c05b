// The synthetic run generator: what it writes reads back as the ground truth says.

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/synthetic_run.h"

namespace velmora::data {
namespace {

std::vector<SyntheticCompound> Compounds() {
  SyntheticCompound water_loss;
  water_loss.mz = 300.1234;
  water_loss.apex_minutes = 1.5;
  water_loss.area = 2.0e5;
  water_loss.neutral_losses = {18.0106};
  SyntheticCompound fragmenting;
  fragmenting.mz = 250.5;
  fragmenting.polarity = Polarity::kNegative;
  fragmenting.charge = 2;
  fragmenting.apex_minutes = 2.5;
  fragmenting.area = 1.0e5;
  fragmenting.fragments = {96.9601};
  return {water_loss, fragmenting};
}

// The generator's options ask for both polarities, a second survey window and a detector channel;
// the same run is written as mzML and as .vdat, and each file is read back against the generator's
// ground truth.
TEST(SyntheticRun, BothPolaritiesSecondSurveyAndAdcReadBackAsGenerated) {
  const auto dir = testing::ScratchDir("synthetic");
  SyntheticRunOptions options;
  options.both_polarities = true;
  options.second_survey = true;
  options.adc_channel = true;
  options.acquisition_method = "EVQ top3.vmth";
  const auto compounds = Compounds();
  const SyntheticRun run = MakeSyntheticRun(compounds, options);
  WriteSyntheticMzml(run, dir / "run.mzML");
  WriteSyntheticVdat(run, dir / "run.vdat");

  for (const auto& path : {dir / "run.mzML", dir / "run.vdat"}) {
    SCOPED_TRACE(path.string());
    const auto file = DataFile::Open(path);
    const Sample& s = file->GetSample(0);
    ASSERT_EQ(s.Scans().size(), run.spectra.size());
    EXPECT_EQ(s.AcquisitionMethodName(), "EVQ top3.vmth");
    // Four survey experiments (two windows, two polarities), then the dependents.
    const auto& e = s.Experiments();
    ASSERT_GE(e.size(), 6u);
    EXPECT_EQ(e[0].polarity, Polarity::kPositive);
    EXPECT_EQ(e[1].mass_ranges, (std::vector<MzRange>{{100.0, 400.0}}));
    EXPECT_EQ(e[2].polarity, Polarity::kNegative);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(e[i].scan_type, scan_type::kHighResFullScan);
    EXPECT_EQ(e[4].scan_type, scan_type::kHighResProductIon);
    // The cycles run from time 0 to end_minutes in steps of one cycle, counting both ends. With
    // end_minutes 2 and cycle_seconds 1.2, for example, 2 / 0.02 comes to 100, and the result is
    // 101. The 1e-9 keeps a quotient that rounds to 99.999… from flooring to 99.
    const double cycles_expected = std::floor(options.end_minutes / (options.cycle_seconds / 60.0) + 1e-9) + 1;
    EXPECT_EQ(static_cast<double>(s.CycleCount()), cycles_expected);

    // Every dependent scan's precursor is the compound the generator fragmented.
    size_t dependent_scans = 0;
    for (size_t i = 0; i < run.spectra.size(); ++i) {
      if (run.fragmented[i] < 0) continue;
      ++dependent_scans;
      const auto& c = compounds[static_cast<size_t>(run.fragmented[i])];
      // value() throws when a fragmented scan has no experiment or no cycle, so each dependent
      // scan must be placed in the experiment grid.
      const CycleValues v = s.GetCycleValues(s.ExperimentOfScan(i).value(), s.CycleOfScan(i).value());
      EXPECT_DOUBLE_EQ(v.precursor_mz, c.mz);
      EXPECT_EQ(v.charge, c.charge);
      EXPECT_EQ(s.Scans()[i].polarity, c.polarity);
    }
    EXPECT_GT(dependent_scans, 20u);

    // The survey trace at the compound's m/z integrates to the compound's area
    // above the baseline, and away from the peak its spread is the noise.
    double area = 0;
    std::vector<double> quiet;
    const double dt = options.cycle_seconds / 60.0;
    for (size_t c = 0; c < s.CycleCount(); ++c) {
      // Sample 0, experiment 0 (the positive survey), cycle c.
      const auto spectrum = file->ReadSpectrum(0, 0, c);
      ASSERT_TRUE(spectrum);
      // Searching from just below the compound's m/z tolerates a stored value that rounded
      // slightly low. The search relies on the m/z array being ascending.
      const auto it = std::lower_bound(spectrum->mz.begin(), spectrum->mz.end(), compounds[0].mz - 1e-6);
      ASSERT_NE(it, spectrum->mz.end());
      const double y = spectrum->intensity[static_cast<size_t>(it - spectrum->mz.begin())];
      // The rectangle rule: each cycle's height above the baseline times the cycle length in
      // minutes. The sum is compared with the generated area within 3%.
      area += (y - options.baseline) * dt;
      // Only points more than 0.5 min from the apex count as noise, which keeps the peak out of
      // the spread.
      if (std::abs(spectrum->info.time_minutes - compounds[0].apex_minutes) > 0.5) quiet.push_back(y);
    }
    EXPECT_NEAR(area, compounds[0].area, 0.03 * compounds[0].area);
    double mean = 0, var = 0;
    for (double y : quiet) mean += y / static_cast<double>(quiet.size());
    // Sample variance, divided by n − 1, so at least two quiet points are needed.
    for (double y : quiet) var += (y - mean) * (y - mean) / static_cast<double>(quiet.size() - 1);
    EXPECT_NEAR(std::sqrt(var), options.noise_sd, 0.15 * options.noise_sd);

    // A product-ion scan of the positive compound holds the precursor minus the loss.
    size_t cycle = 0;
    while (!s.ScanIndex(4, cycle)) ++cycle;
    // Experiment 4 has a scan only in the cycles where it fired, so the loop above takes the first
    // such cycle.
    const auto product = file->ReadSpectrum(0, 4, cycle);
    EXPECT_TRUE(std::any_of(product->mz.begin(), product->mz.end(),
                            [&](double mz) { return std::abs(mz - (300.1234 - 18.0106)) < 1e-9; }));

    // The single detector channel reads back equal to the one the generator produced.
    ASSERT_EQ(s.AdcChannels().size(), 1u);
    EXPECT_EQ(s.AdcChannels()[0], run.adc[0]);
  }
}

}  // namespace
}  // namespace velmora::data
