// The fast XIC sweep against one-at-a-time extraction (SumInWindow on each spectrum
// read alone), bit for bit, from mzML and from the .vdat copy of the same run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"
#include "velmora/host/processing/xic_sweep.h"

namespace velmora::host {
namespace {

// Builds a .vdat copy of sample 0 of the mzML in a scratch directory named by process id. The
// directory is cleared first, so no file left by an earlier run with the same id is read.
std::filesystem::path VdatCopy(const std::string& mzml) {
  const auto dir = std::filesystem::path(VELMORA_BINARY_DIR) / "host_processing_scratch" /
                   ("xic_sweep_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto vdat = dir / "run.vdat";
  data::AppendSample(*data::DataFile::Open(mzml), 0, vdat);
  return vdat;
}

TEST(XicSweep, EqualsOneAtATimeFromMzmlAndVdat) {
  const std::string mzml = std::string(VELMORA_DATA_DIR) + "/qexactive_dda_metabolomics.mzML";
  const auto vdat = VdatCopy(mzml);
  // Both readers, mzML and vdat, and both decode thread counts, 1 and 2, must give exactly the
  // same sums.
  for (const auto& path : {std::filesystem::path(mzml), vdat}) {
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(path.string() + ", threads " + std::to_string(threads));
      data::OpenOptions options;
      options.decode_threads = threads;
      const auto file = data::DataFile::Open(path, options);
      const auto& sample = file->GetSample(0);
      // Windows around real peaks of the run, overlapping ones, one holding a
      // spectrum's last point, and one below every point.
      std::shared_ptr<const data::Spectrum> first;
      // Takes the first cycle of experiment 0 whose spectrum has more than 10 points. That makes
      // size / 10 at least 1, so the loop below always steps forward.
      for (size_t c = 0; c < sample.CycleCount() && !(first && first->mz.size() > 10); ++c) {
        first = file->ReadSpectrum(0, 0, c);
      }
      ASSERT_TRUE(first && first->mz.size() > 10);
      // The first window has the last m/z as its high edge, which tests that edge. The window from
      // 1.0 to 2.0 lies below every point, and its sums are expected to be 0.
      std::vector<MzWindow> windows = {{first->mz.back() - 0.01, first->mz.back()},
                                       {1.0, 2.0}};
      for (size_t i = 0; i < first->mz.size(); i += first->mz.size() / 10) {
        // Each tenth point gets a narrow window and a wide one around the same m/z, so windows
        // overlap.
        windows.push_back({first->mz[i] - 0.005, first->mz[i] + 0.005});
        windows.push_back({first->mz[i] - 0.5, first->mz[i] + 0.5});
      }
      for (size_t e = 0; e < sample.Experiments().size(); ++e) {
        const auto values = SweepXics(*file, 0, e, windows);
        ASSERT_EQ(values.size(), windows.size());
        for (size_t c = 0; c < sample.CycleCount(); ++c) {
          const auto spectrum = file->ReadSpectrum(0, e, c);
          for (size_t w = 0; w < windows.size(); ++w) {
            // A cycle with no spectrum counts as 0. ASSERT_EQ compares the doubles exactly, so the
            // sweep must add the same values in the same order.
            const double alone = spectrum ? SumInWindow(*spectrum, windows[w].low, windows[w].high) : 0.0;
            // The results are indexed as values[window][cycle].
            ASSERT_EQ(values[w][c], alone) << "experiment " << e << ", cycle " << c << ", window " << w;
          }
        }
      }
    }
  }
}

TEST(XicSweep, ProgressCountsSpectraAndCancels) {
  const auto file = data::DataFile::Open(std::string(VELMORA_DATA_DIR) + "/qexactive_dda_metabolomics.mzML");
  const std::vector<MzWindow> windows = {{100.0, 200.0}};
  size_t last = 0, total = 0;
  // The callback receives spectra done and the total. It must never see `done` fall, and it must
  // end at the total.
  SweepXics(*file, 0, 0, windows, [&](size_t done, size_t all) {
    EXPECT_GE(done, last);
    last = done;
    total = all;
    return true;
  });
  EXPECT_GT(total, 0u);
  EXPECT_EQ(last, total);
  try {
    // Returning false once 5 spectra are done stops the sweep, which throws an Error marked as a
    // cancel.
    SweepXics(*file, 0, 0, windows, [](size_t done, size_t) { return done < 5; });
    ADD_FAILURE() << "not cancelled";
  } catch (const Error& e) {
    EXPECT_TRUE(e.IsCancel());
  }
  // An experiment index equal to the count of experiments is past the end and throws.
  EXPECT_THROW(SweepXics(*file, 0, file->GetSample(0).Experiments().size(), windows), Error);
}

}  // namespace
}  // namespace velmora::host
