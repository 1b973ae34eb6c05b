// A long acquisition joined from real runs: every scan of every run is there once,
// moved by its run's offset, with its arrays untouched; baseline scans lie between
// the runs; ids stay unique when a run is joined to itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

// One run's stretch of a joined file, found from the stored scans alone: it begins
// with the first scan after the previous run's last (0 for the first run) and ends
// where the next run's begins (the file's last scan for the last run); the offset
// moves the run's first scan onto its joined time.
struct Stretch {
  double begin = 0.0;
  double end = 0.0;
  double offset = 0.0;
};

std::vector<Stretch> StretchesOf(const Sample& joined, const std::vector<std::shared_ptr<const DataFile>>& runs) {
  const auto& scans = joined.Scans();
  std::vector<Stretch> stretches;
  size_t after_previous = 0;  // the first scan after the previous run's last
  for (size_t r = 0; r < runs.size(); ++r) {
    const std::string tag = " injection=" + std::to_string(r + 1);
    std::optional<size_t> first, last;
    for (size_t i = 0; i < scans.size(); ++i) {
      const std::string& id = scans[i].native_id;
      if (id.size() > tag.size() && id.compare(id.size() - tag.size(), tag.size(), tag) == 0) {
        if (!first) first = i;
        last = i;
      }
    }
    if (!first) {
      ADD_FAILURE() << "no scan of run " << r;
      return {};
    }
    Stretch s;
    s.offset = scans[*first].time_minutes - runs[r]->GetSample(0).Scans().front().time_minutes;
    s.begin = r == 0 ? 0.0 : scans[after_previous].time_minutes;
    if (r > 0) stretches.back().end = s.begin;
    s.end = scans.back().time_minutes;
    stretches.push_back(s);
    after_previous = *last + 1;
  }
  return stretches;
}

// Every trace of one kind (stored chromatograms or ADC channels: `list`, found in the
// runs by `key`) in a joined file read back: in time order, never before the file's
// start, and each point one of its own run's points moved by that run's offset into
// that run's stretch; every such point is there.
template <class Trace>
void ExpectTracesInTheirRunsStretches(const Sample& joined, const std::vector<std::shared_ptr<const DataFile>>& runs,
                                      const std::vector<Trace>& (Sample::*list)() const, std::string Trace::*key,
                                      std::vector<double> Trace::*values) {
  const std::vector<Stretch> stretches = StretchesOf(joined, runs);
  for (const Trace& trace : (joined.*list)()) {
    SCOPED_TRACE(trace.*key);
    const std::vector<double>& time = trace.time_minutes;
    const std::vector<double>& value = trace.*values;
    ASSERT_EQ(time.size(), value.size());
    for (size_t i = 0; i < time.size(); ++i) {
      ASSERT_GE(time[i], 0.0) << i;
      if (i > 0) {
        ASSERT_GE(time[i], time[i - 1]) << i;
      }
    }
    size_t at = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
      const Stretch& s = stretches[r];
      const bool last = r + 1 == runs.size();
      const auto& own = (runs[r]->GetSample(0).*list)();
      const auto source = std::find_if(own.begin(), own.end(), [&](const Trace& x) { return x.*key == trace.*key; });
      if (source == own.end()) continue;
      for (size_t i = 0; i < source->time_minutes.size(); ++i) {
        const double t = source->time_minutes[i] + s.offset;
        if (!(t >= s.begin - 1e-9 && (last ? t <= s.end + 1e-9 : t < s.end - 1e-9))) continue;
        ASSERT_LT(at, time.size()) << "run " << r;
        ASSERT_NEAR(time[at], t, 1e-9) << "run " << r << ", point " << at;
        ASSERT_EQ(value[at], ((*source).*values)[i]) << "run " << r << ", point " << at;
        ++at;
      }
    }
    EXPECT_EQ(at, time.size()) << "points that belong to no run's stretch";
  }
}

// A detector trace recorded beside a run travels with it, unit and all, clipped to
// the run's stretch; one that some run lacks is kept for the runs that have it.
TEST(JoinRuns, StoredTracesKeepToTheirOwnRunsStretchOfTheJoinedTime) {
  const auto dir = ScratchDir("join_traces");
  const auto run = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  const auto traces = DetectorTracesFor(*run, {DataPath("uv_280nm_absorbance.mzML")});
  ASSERT_EQ(traces.channels.size(), 1u);
  AppendSample(*run, 0, dir / "uv.vdat", {}, {}, traces.channels);
  const auto with_uv = DataFile::Open(dir / "uv.vdat");
  const AdcChannel& uv = with_uv->GetSample(0).AdcChannels().at(0);

  const std::vector<std::vector<std::shared_ptr<const DataFile>>> cases = {
      {with_uv, with_uv, with_uv},  // three injections of one run
      {with_uv, run, with_uv},      // the middle one without its UV trace
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const auto path = dir / ("long" + std::to_string(k) + ".vdat");
    AppendSample(*JoinedRuns::Join(cases[k], {}), 0, path);
    const auto stored = DataFile::Open(path);
    const Sample& joined = stored->GetSample(0);
    ASSERT_EQ(joined.Chromatograms().size(), 1u);
    ASSERT_EQ(joined.AdcChannels().size(), 1u);
    EXPECT_EQ(joined.AdcChannels()[0].name, uv.name);
    EXPECT_EQ(joined.AdcChannels()[0].unit, "mAU");
    // The runs' TIC covers far more than their scans; the UV trace, 0-11 min, too.
    ExpectTracesInTheirRunsStretches(joined, cases[k], &Sample::Chromatograms, &StoredChromatogram::id,
                                     &StoredChromatogram::intensity);
    ExpectTracesInTheirRunsStretches(joined, cases[k], &Sample::AdcChannels, &AdcChannel::name, &AdcChannel::value);
  }
}

}  // namespace
}  // namespace velmora::data
