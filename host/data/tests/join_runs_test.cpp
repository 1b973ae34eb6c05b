// A long acquisition joined from real runs: every scan of every run is there once,
// moved by its run's offset, with its arrays untouched; baseline scans lie between
// the runs; ids stay unique when a run is joined to itself.
#include <gtest/gtest.h>

#include <set>

#include "test_support.h"
#include "velmora/framework/error.h"
#include "velmora/framework/testing/error_capture.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/detector_traces.h"
#include "velmora/host/data/join.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

using testing::DataPath;
using testing::ScratchDir;
using velmora::testing::ErrorNumberOf;

TEST(JoinRuns, EveryScanOfEveryRunOnOneTimeAxisWithBaselineBetween) {
  const auto dda = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  const auto ms1 = DataFile::Open(DataPath("lcms_ms1_centroided.mzML"));
  JoinOptions options;
  options.gap_minutes = 0.5;
  const auto joined = JoinedRuns::Join({dda, ms1, dda}, options);
  const Sample& all = joined->GetSample(0);
  EXPECT_EQ(all.Name(), dda->GetSample(0).Name() + "+" + ms1->GetSample(0).Name() + "+" + dda->GetSample(0).Name());

  std::set<std::string> ids;
  size_t next = 0;  // the joined scan that run r's scan i must be
  const std::vector<std::shared_ptr<const DataFile>> runs = {dda, ms1, dda};
  double previous_end = 0.0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const Sample& run = runs[r]->GetSample(0);
    // Baseline scans first: survey scans far below the run, then the run itself.
    size_t baseline = 0;
    while (all.Scans()[next].native_id.rfind("baseline=", 0) == 0) {
      EXPECT_EQ(all.Scans()[next].ms_level, 1);
      EXPECT_DOUBLE_EQ(all.Scans()[next].total_ion_current, options.baseline_counts);
      EXPECT_GT(all.Scans()[next].time_minutes, previous_end - 1e-9);
      ++next;
      ++baseline;
    }
    EXPECT_GT(baseline, 0u) << "run " << r;
    const double offset = joined->Offsets()[r];
    for (size_t i = 0; i < run.Scans().size(); ++i, ++next) {
      const auto got = joined->ReadSpectrum(0, next);
      const auto want = runs[r]->ReadSpectrum(0, i);
      ASSERT_EQ(got->mz, want->mz) << r << " " << i;
      ASSERT_EQ(got->intensity, want->intensity) << r << " " << i;
      EXPECT_NEAR(got->info.time_minutes, want->info.time_minutes + offset, 1e-9);
      EXPECT_EQ(got->info.native_id, want->info.native_id + " injection=" + std::to_string(r + 1));
      if (want->info.precursor && !want->info.precursor->spectrum_ref.empty()) {
        EXPECT_EQ(got->info.precursor->spectrum_ref,
                  want->info.precursor->spectrum_ref + " injection=" + std::to_string(r + 1));
      }
      EXPECT_TRUE(ids.insert(got->info.native_id).second) << got->info.native_id;
      previous_end = got->info.time_minutes;
    }
  }
  size_t trailing = 0;
  for (; next < all.Scans().size(); ++next, ++trailing) EXPECT_EQ(all.Scans()[next].native_id.rfind("baseline=", 0), 0u);
  EXPECT_GT(trailing, 0u);
  for (size_t i = 1; i < all.Scans().size(); ++i) ASSERT_GE(all.Scans()[i].time_minutes, all.Scans()[i - 1].time_minutes);

  // What is stored is what was joined.
  const auto dir = ScratchDir("join_runs");
  AppendSample(*joined, 0, dir / "long.vdat");
  const auto stored = DataFile::Open(dir / "long.vdat");
  ASSERT_EQ(stored->GetSample(0).Scans().size(), all.Scans().size());
  EXPECT_EQ(*stored->ReadSpectrum(0, all.Scans().size() / 2), *joined->ReadSpectrum(0, all.Scans().size() / 2));
}

TEST(JoinRuns, RefusesNothingToJoinAndAGapOfNothing) {
  EXPECT_EQ(ErrorNumberOf([] { JoinedRuns::Join({}); }), err::kInvalidCall);
  JoinOptions options;
  options.gap_minutes = 0;
  EXPECT_EQ(ErrorNumberOf([&] { JoinedRuns::Join({DataFile::Open(DataPath("lcms_ms1_centroided.mzML"))}, options); }),
            err::kInvalidCall);
}

// A detector trace recorded beside every run continues across the joined time axis,
// unit and all; one that some run lacks is left out rather than shown with a hole.
TEST(JoinRuns, DetectorTracesOfEveryRunFollowTheirRunsOffsets) {
  const auto dir = ScratchDir("join_traces");
  const auto run = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  const auto traces = DetectorTracesFor(*run, {DataPath("uv_280nm_absorbance.mzML")});
  ASSERT_EQ(traces.channels.size(), 1u);
  AppendSample(*run, 0, dir / "uv.vdat", {}, {}, traces.channels);
  const auto with_uv = DataFile::Open(dir / "uv.vdat");
  const AdcChannel& uv = with_uv->GetSample(0).AdcChannels().at(0);

  const auto joined = JoinedRuns::Join({with_uv, with_uv}, {});
  const auto& channels = joined->GetSample(0).AdcChannels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].name, uv.name);
  EXPECT_EQ(channels[0].unit, "mAU");
  const size_t n = uv.time_minutes.size();
  ASSERT_EQ(channels[0].time_minutes.size(), 2 * n);
  for (size_t r = 0; r < 2; ++r) {
    for (size_t i = 0; i < n; i += 500) {
      EXPECT_DOUBLE_EQ(channels[0].time_minutes[r * n + i], uv.time_minutes[i] + joined->Offsets()[r]) << r << " " << i;
      EXPECT_EQ(channels[0].value[r * n + i], uv.value[i]) << r << " " << i;
    }
  }
  EXPECT_TRUE(JoinedRuns::Join({with_uv, run}, {})->GetSample(0).AdcChannels().empty());
}

}  // namespace
}  // namespace velmora::data
