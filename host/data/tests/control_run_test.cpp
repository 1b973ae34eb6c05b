// A control run made from the real orbitrap run: scan for scan the same acquisition,
// the survey scans without the chosen ions and nothing else changed, as .vdat and as
// mzML.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "velmora/framework/error.h"
#include "velmora/host/data/control_run.h"
#include "velmora/host/data/data_file.h"

namespace velmora::data {
namespace {

using testing::DataPath;
using testing::ScratchDir;

TEST(ControlRun, SurveyScansLoseTheChosenIonsAndNothingElse) {
  const auto source = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  const ControlRunOptions options{{300.290, 526.248}, 0.05};
  for (const char* name : {"control.vdat", "control.mzML"}) {
    SCOPED_TRACE(name);
    const auto path = ScratchDir("control_run") / name;
    WriteControlRun(*source, 0, options, path);
    const auto control = DataFile::Open(path);
    ASSERT_EQ(control->SampleCount(), 1u);
    const auto& scans = source->GetSample(0).Scans();
    ASSERT_EQ(control->GetSample(0).Scans().size(), scans.size());
    EXPECT_EQ(control->GetSample(0).CycleTimes(), source->GetSample(0).CycleTimes());
    size_t removed_points = 0;
    for (size_t i = 0; i < scans.size(); ++i) {
      const auto original = source->ReadSpectrum(0, i);
      const auto copy = control->ReadSpectrum(0, i);
      ASSERT_EQ(copy->info.ms_level, original->info.ms_level) << i;
      ASSERT_EQ(copy->info.time_minutes, original->info.time_minutes) << i;
      if (original->info.ms_level != 1) {
        ASSERT_EQ(copy->mz, original->mz) << i;
        continue;
      }
      // The survey points outside the windows, in order, with their intensities.
      std::vector<double> mz, intensity;
      double removed_current = 0.0;
      for (size_t k = 0; k < original->mz.size(); ++k) {
        const double m = original->mz[k];
        if (std::fabs(m - 300.290) <= 0.05 || std::fabs(m - 526.248) <= 0.05) {
          removed_current += original->intensity[k];
          continue;
        }
        mz.push_back(m);
        intensity.push_back(original->intensity[k]);
      }
      removed_points += original->mz.size() - mz.size();
      ASSERT_EQ(copy->mz, mz) << i;
      ASSERT_EQ(copy->intensity, intensity) << i;
      if (original->info.tic_recorded) {
        EXPECT_NEAR(copy->info.total_ion_current, original->info.total_ion_current - removed_current,
                    1e-6 * original->info.total_ion_current)
            << i;
      }
    }
    EXPECT_GT(removed_points, 20u);  // both compounds elute over many scans
  }
}

// A control run killed while it was made leaves its staging run, the staging run's own
// temporary file and the data file half built; the next control run written there
// clears them all, and leaves nothing of its own.
TEST(ControlRun, TheNextRunClearsWhatAKilledOneLeft) {
  const auto source = DataFile::Open(DataPath("lcms_ms1_centroided.mzML"));
  const auto folder = ScratchDir("control_run_leftovers");
  const auto path = folder / "c.vdat";
  // The id of a process that has ended.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string temporary = "." + path.filename().string() + "." + std::to_string(gone) + ".tmp";
  std::filesystem::create_directories(folder / (temporary + ".staging"));
  for (const std::string& name : {temporary, temporary + "-journal", temporary + ".mzML", temporary + ".staging/control.mzML",
                                  temporary + ".staging/.control.mzML." + std::to_string(gone) + ".tmp"}) {
    std::ofstream(folder / name) << "left by a killed run";
  }
  WriteControlRun(*source, 0, {{300.0}, 0.05}, path);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"c.vdat"});
}

TEST(ControlRun, RefusesWhatCannotBeMade) {
  const auto source = DataFile::Open(DataPath("lcms_ms1_centroided.mzML"));
  const auto path = ScratchDir("control_run_bad") / "c.vdat";
  struct Case {
    size_t sample;
    ControlRunOptions options;
    int32_t error;
  };
  for (const auto& c : {Case{1, {{300.0}, 0.05}, err::kSubscriptOutOfRange}, Case{0, {{}, 0.05}, err::kInvalidCall},
                        Case{0, {{300.0}, 0.0}, err::kInvalidCall}}) {
    try {
      WriteControlRun(*source, c.sample, c.options, path);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace velmora::data
