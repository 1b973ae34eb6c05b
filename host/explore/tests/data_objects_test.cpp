// Data objects on a real run: TIC, XIC and spectra of a Q Exactive DDA file, the
// titles scripts parse, and the fast XIC server against one-at-a-time extraction.

#include "velmora/host/explore/data_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <tuple>
#include <thread>

#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/data.h"
#include "velmora/host/data/register.h"
#include "velmora/host/explore/data_sources.h"
#include "velmora/host/explore/register.h"
#include "velmora/host/explore/xic_burst.h"
#include "velmora/host/processing/register.h"
#include "test_ui.h"

namespace velmora::host {
namespace {

// Runs the data objects against a real Q Exactive DDA mzML run and checks each result against
// values read independently: the sample's own spectra, the file's raw text, or the same request
// made another way. A fixture opens sample 1 once per test and installs an event-only UI. Its
// RunServer helper drives the asynchronous fast XIC server until it reports an end. Free helpers
// build m/z windows from the run's peaks and capture XIC and selected-spectrum output as plain
// values, so results made inside and outside an XicBurstScope can be compared with exact equality.
// The scope's counter ExperimentPointReads shows how many experiment reads each burst costs.
const std::string kRun = std::string(VELMORA_DATA_DIR) + "/qexactive_dda_metabolomics.mzML";
const std::string kRunName = "qexactive_dda_metabolomics.mzML";

class DataObjectsTest : public ::testing::Test {
 protected:
  // Registration runs once for the whole suite; every later New<...> and CreateObject call depends
  // on these components being known.
  static void SetUpTestSuite() {
    RegisterDataComponents();
    RegisterExploreComponents();
  }
  void SetUp() override {
    // Each test gets a fresh events-only UI, and TearDown clears it so no later test inherits it.
    ui_ = std::make_shared<testing::EventsOnlyUi>();
    SetCurrentUi(ui_);
    // Samples count from 1. BadSourcesRaiseTheHostErrors shows that sample 0 throws.
    sample_ = OpenSampleRef(kRun, 1);
  }
  void TearDown() override { SetCurrentUi(nullptr); }

  // Waits for the server as the scripts' wrapper does: yield until 100 or -1.
  int32_t RunServer(FastXicServer& server, std::vector<int32_t>* seen = nullptr) {
    int32_t percent = 0;
    // The callback is hooked before ExtractFast starts, so no progress report is missed. Every
    // value is stored in percent and, when asked, in seen.
    server.OnReportProgress([&](int32_t p) {
      percent = p;
      if (seen) seen->push_back(p);
    });
    server.ExtractFast();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (percent != 100 && percent != -1) {
      // Pumping events is what delivers the server's progress callbacks on this thread; without it
      // percent would never change.
      DoEvents();
      if (std::chrono::steady_clock::now() > deadline) ADD_FAILURE() << "no end reported";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return percent;
  }

  std::shared_ptr<testing::EventsOnlyUi> ui_;
  SampleRef sample_;
};

TEST_F(DataObjectsTest, TicOfEachExperimentHasOnePointPerCycle) {
  const auto& s = sample_.Get();
  ASSERT_GE(s.Experiments().size(), 2u);
  auto tic = New<PaneData>();
  tic->VdatFileName(kRun);
  tic->SetToTIC(1, 0, 0);
  // One point per cycle. The next test also pins this count at 106, so the run has 106 cycles.
  EXPECT_EQ(tic->PointCount(), static_cast<int32_t>(s.CycleCount()));
  EXPECT_EQ(tic->DataTitle(), "TIC from Sample 1 (" + s.Name() + ") of " + kRunName);
  EXPECT_EQ(tic->XAxisTitle(), "Time, min");
  EXPECT_EQ(tic->ExperimentIndex(), 0);
  EXPECT_EQ(tic->ExperimentCount(0), static_cast<int32_t>(s.Experiments().size()));
  EXPECT_TRUE(Is<ChromatogramData>(tic));
  // All experiments summed is the sum of the experiments, point for point.
  auto all = New<PaneData>();
  all->VdatFileName(kRun);
  // Period -1 and experiment -1 request the sum over all experiments, which shows as
  // ExperimentIndex -1.
  all->SetToTIC(1, -1, -1);
  EXPECT_EQ(all->ExperimentIndex(), -1);
  std::vector<double> sum(s.CycleCount(), 0.0);
  for (size_t e = 0; e < s.Experiments().size(); ++e) {
    auto one = New<PaneData>();
    one->VdatFileName(kRun);
    one->SetToTIC(1, 0, static_cast<int32_t>(e));
    // The data objects index from 1, while the vector indexes from 0, hence i - 1.
    for (int32_t i = 1; i <= one->PointCount(); ++i) sum[static_cast<size_t>(i - 1)] += one->YValue(i);
  }
  for (int32_t i = 1; i <= all->PointCount(); ++i) {
    EXPECT_DOUBLE_EQ(all->YValue(i), sum[static_cast<size_t>(i - 1)]) << i;
  }
}

// The survey TIC is exactly the survey scans: their times and recorded TICs, read
// straight from the file's text. The run begins with MS2 scans whose survey was not
// recorded; they must not add a point of their own (a zero there once anchored the
// peak finder's baseline and doubled the first peak's area).
TEST_F(DataObjectsTest, SurveyTicIsOnePointPerSurveyScanAsTheFileRecordsIt) {
  std::ifstream in(kRun, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Finds the first cvParam with this name at or after from. It fails the expectation when the
  // match lies beyond to, which includes not being found at all, since npos is larger than any
  // bound. The 15 skips the 6 characters of name=" and the 9 of " value=" to reach the number.
  auto value = [&](size_t from, size_t to, const std::string& name) {
    const size_t at = text.find("name=\"" + name + "\" value=\"", from);
    EXPECT_LT(at, to) << name;
    const size_t begin = at + name.size() + 15;
    return std::stod(text.substr(begin, text.find('"', begin) - begin));
  };
  std::vector<std::pair<double, double>> surveys;  // (minutes, TIC)
  // Walks each spectrum element in file order. Ending the search at its closing tag keeps value
  // from reading a neighbouring spectrum's fields.
  for (size_t pos = text.find("<spectrum "); pos != std::string::npos; pos = text.find("<spectrum ", pos + 1)) {
    const size_t end = text.find("</spectrum>", pos);
    // Only MS1 scans count. The MS2 scans, including the leading ones without a recorded survey,
    // are skipped.
    if (value(pos, end, "ms level") != 1) continue;
    surveys.emplace_back(value(pos, end, "scan start time"), value(pos, end, "total ion current"));
  }
  ASSERT_EQ(surveys.size(), 106u);
  auto tic = New<PaneData>();
  tic->VdatFileName(kRun);
  tic->SetToTIC(1, 0, 0);
  ASSERT_EQ(tic->PointCount(), 106);
  for (int32_t i = 1; i <= tic->PointCount(); ++i) {
    EXPECT_DOUBLE_EQ(tic->XValue(i), surveys[static_cast<size_t>(i - 1)].first) << i;
    EXPECT_DOUBLE_EQ(tic->YValue(i), surveys[static_cast<size_t>(i - 1)].second) << i;
  }
}

TEST_F(DataObjectsTest, BadSourcesRaiseTheHostErrors) {
  struct Case {
    std::string path;
    int32_t sample, period, experiment;
    int32_t number;
  };
  // Each case must throw an Error with the given number. The cases are an empty path, a missing
  // file, samples 2 and 0, period 1 and experiment 999; any case that returns normally is recorded
  // as a failure.
  const Case cases[] = {
      {"", 1, 0, 0, 91},
      {std::string(VELMORA_DATA_DIR) + "/no_such_file.mzML", 1, 0, 0, 53},
      {kRun, 2, 0, 0, 9},
      {kRun, 0, 0, 0, 9},
      {kRun, 1, 1, 0, 9},
      {kRun, 1, 0, 999, 9},
  };
  for (const auto& c : cases) {
    auto tic = New<PaneData>();
    tic->VdatFileName(c.path);
    try {
      tic->SetToTIC(c.sample, c.period, c.experiment);
      ADD_FAILURE() << c.path << " " << c.sample << " " << c.experiment;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number) << c.path << " " << c.sample << " " << c.experiment;
    }
  }
}

// Windows on real peaks of the run: around the base peak of the most intense survey
// spectrum, around the last point of a spectrum (where a peer double-counts), an
// empty window, a window below every point and two overlapping windows.
std::vector<MzWindow> WindowsOf(const SampleRef& sample) {
  const auto& s = sample.Get();
  std::shared_ptr<const data::Spectrum> strongest;
  std::shared_ptr<const data::Spectrum> first;
  for (size_t c = 0; c < s.CycleCount(); ++c) {
    // Experiment 0 only. A cycle where it has no scan yields null and is skipped, as is an empty
    // spectrum.
    auto spectrum = sample.file->ReadSpectrum(sample.sample, 0, c);
    if (!spectrum || spectrum->mz.empty()) continue;
    if (!first) first = spectrum;
    // The strict comparison keeps the earliest spectrum when base peak intensities tie.
    if (!strongest || spectrum->info.base_peak_intensity > strongest->info.base_peak_intensity) {
      strongest = spectrum;
    }
  }
  const double base = strongest->info.base_peak_mz;
  const double last = first->mz.back();
  // The zero-width window {last, last} still catches a point lying exactly at last, because the
  // oracle below includes both ends.
  return {{base - 0.005, base + 0.005}, {last - 0.005, last + 0.005}, {last, last},
          {0.0, 1.0},                   {base - 0.5, base + 0.5},      {base - 0.01, base}};
}

TEST_F(DataObjectsTest, XicSumsEveryPointInsideTheWindowInclusive) {
  const auto windows = WindowsOf(sample_);
  const auto& s = sample_.Get();
  for (const auto& w : windows) {
    auto xic = New<PaneData>();
    xic->VdatFileName(kRun);
    xic->SetToXIC(1, 0, 0, w.low, w.high);
    // Even with windows that match nothing, the XIC keeps one point per cycle.
    ASSERT_EQ(xic->PointCount(), static_cast<int32_t>(s.CycleCount()));
    // Oracle: a plain loop over every point of the cycle's spectrum, no search.
    for (size_t c = 0; c < s.CycleCount(); ++c) {
      double expected = 0.0;
      // A cycle without a scan contributes 0, and the XIC must show 0 there as well.
      if (auto spectrum = sample_.file->ReadSpectrum(sample_.sample, 0, c)) {
        for (size_t i = 0; i < spectrum->mz.size(); ++i) {
          if (spectrum->mz[i] >= w.low && spectrum->mz[i] <= w.high) expected += spectrum->intensity[i];
        }
      }
      // Exact equality: the XIC must reproduce the oracle's sum bit for bit, not approximately.
      EXPECT_EQ(xic->YValue(static_cast<int32_t>(c + 1)), expected) << w.low << " cycle " << c;
    }
  }
  auto xic = New<PaneData>();
  xic->VdatFileName(kRun);
  xic->SetToXIC(1, 0, 0, 195.08, 195.09);
  const std::string scan = s.Experiments()[0].scan_description;
  // The mass bounds are printed with three decimals, so 195.08 appears as 195.080.
  EXPECT_EQ(xic->DataTitle(), "XIC of " + scan + ": 195.080 to 195.090 Da from Sample 1 (" + s.Name() +
                                  ") of " + kRunName);
}

// What SetToXIC gives, as the script sees it.
std::vector<std::pair<double, double>> XicPoints(int32_t experiment, const MzWindow& w) {
  auto xic = New<PaneData>();
  xic->VdatFileName(kRun);
  xic->SetToXIC(1, 0, experiment, w.low, w.high);
  std::vector<std::pair<double, double>> points;
  for (int32_t i = 1; i <= xic->PointCount(); ++i) points.emplace_back(xic->XValue(i), xic->YValue(i));
  return points;
}

// What SelectSpectrum gives: title, centroid flag and points.
std::tuple<std::string, int16_t, std::vector<std::pair<double, double>>> Selected(int32_t experiment, float start,
                                                                                  float end) {
  auto spectrum = New<MassSpectrum>();
  spectrum->VdatFileName(kRun);
  spectrum->SelectSpectrum(1, 0, experiment, start, end);
  std::vector<std::pair<double, double>> points;
  for (int32_t i = 1; i <= spectrum->PointCount(); ++i) points.emplace_back(spectrum->XValue(i), spectrum->YValue(i));
  return {spectrum->DataTitle(), spectrum->CentroidFlag(), points};
}

TEST_F(DataObjectsTest, XicBurstReadsEachExperimentOnceAndGivesTheSameBits) {
  auto windows = WindowsOf(sample_);
  const double inf = std::numeric_limits<double>::infinity();
  // The whole axis, a reversed window, unbounded ends and a window above every point.
  windows.insert(windows.end(), {{0.0, 1e9}, {300.0, 200.0}, {-inf, inf}, {-inf, 150.0}, {5000.0, inf}});
  const std::vector<int32_t> experiments = {0, 1, 0};  // back to the first: read again
  std::vector<std::vector<std::vector<std::pair<double, double>>>> one_at_a_time;
  for (int32_t e : experiments) {
    auto& per_window = one_at_a_time.emplace_back();
    for (const auto& w : windows) per_window.push_back(XicPoints(e, w));
  }
  // The first cycle's whole-axis XIC over experiments 0 and 1 must carry some intensity; otherwise
  // matching zeros would prove nothing.
  EXPECT_GT(one_at_a_time[0][6][0].second + one_at_a_time[1][6][0].second, 0.0);  // not all zero
  // Only the difference in this counter is checked, so reads made before this point do not matter.
  const size_t reads_before = ExperimentPointReads();
  {
    // While the scope lives, XICs are served from kept experiment points instead of being read one
    // at a time.
    const XicBurstScope burst;
    for (size_t k = 0; k < experiments.size(); ++k) {
      for (size_t w = 0; w < windows.size(); ++w) {
        // EXPECT_EQ on doubles: the same bits, not merely close.
        ASSERT_EQ(XicPoints(experiments[k], windows[w]), one_at_a_time[k][w])
            << "experiment " << experiments[k] << " window " << windows[w].low << " to " << windows[w].high;
      }
    }
    // One read per entry of experiments, three in all. Going from 0 to 1 and back to 0 costs a
    // fresh read, so only the current experiment's points are kept.
    EXPECT_EQ(ExperimentPointReads(), reads_before + experiments.size());
  }
  // Spectra summed over most of the run come from the kept points too, and equal
  // those summed scan by scan; so do sums of a few scans and of none.
  const auto& s = sample_.Get();
  const auto scan_seconds = [&](size_t cycle) {
    // ScanIndex is dereferenced without a check, so experiment 0 must have a scan in cycles 2, 3,
    // 5, 7 and three quarters of the way through. Minutes become seconds because SelectSpectrum
    // takes seconds.
    return static_cast<float>(s.Scans()[*s.ScanIndex(0, cycle)].time_minutes * 60.0);
  };
  const std::vector<std::pair<float, float>> ranges = {
      {0.0f, 1e6f},
      {scan_seconds(2), scan_seconds(s.CycleCount() * 3 / 4)},  // most of the run, from the kept points
      {scan_seconds(3), scan_seconds(5)},                       // a few scans, read as they are
      {scan_seconds(7), scan_seconds(7) + 0.001f},
      {-10.0f, -1.0f}};
  std::vector<decltype(Selected(0, 0, 0))> plain;
  for (const auto& [from, to] : ranges) plain.push_back(Selected(0, from, to));
  // Summing many scans merges more distinct m/z values than summing a few, so the long range must
  // give more points. Range 4 lies before the run and gives none.
  EXPECT_GT(std::get<2>(plain[1]).size(), std::get<2>(plain[2]).size());
  EXPECT_TRUE(std::get<2>(plain[4]).empty());
  {
    const XicBurstScope burst;
    for (size_t r = 0; r < ranges.size(); ++r) {
      EXPECT_EQ(Selected(0, ranges[r].first, ranges[r].second), plain[r]) << "time range " << r;
    }
    // All five ranges together cost exactly one more read of experiment 0.
    EXPECT_EQ(ExperimentPointReads(), reads_before + experiments.size() + 1);
  }
  // Outside a script's run nothing is kept.
  EXPECT_EQ(XicPoints(0, windows[0]), one_at_a_time[0][0]);
  EXPECT_EQ(Selected(0, ranges[0].first, ranges[0].second), plain[0]);
  // Calls outside any scope leave the counter unchanged and still give the same bits.
  EXPECT_EQ(ExperimentPointReads(), reads_before + experiments.size() + 1);
}

TEST_F(DataObjectsTest, FastXicEqualsOneAtATimeXic) {
  const auto windows = WindowsOf(sample_);
  // The server is created from its registered name, like a script would create it, then cast to
  // its interface.
  auto server = As<FastXicServer>(CreateObject("Velmora.FastXIC"));
  server->DataFile(kRun);
  server->Sample(1);
  server->Period(0);
  server->Experiment(0);
  for (const auto& w : windows) {
    // Each window becomes one range, and results come back in the same order, numbered from 1.
    auto range = server->Ranges()->Add();
    range->StartMass(w.low);
    range->EndMass(w.high);
  }
  std::vector<int32_t> seen;
  ASSERT_EQ(RunServer(*server, &seen), 100);
  // Progress must never go backwards and must report 100 exactly once.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 100), 1);
  ASSERT_EQ(server->Results()->Count(), static_cast<int32_t>(windows.size()));
  for (size_t r = 0; r < windows.size(); ++r) {
    auto fast = server->Results()->Item(static_cast<int32_t>(r + 1));
    auto single = New<PaneData>();
    single->VdatFileName(kRun);
    single->SetToXIC(1, 0, 0, windows[r].low, windows[r].high);
    EXPECT_EQ(fast->DataTitle(), single->DataTitle());
    ASSERT_EQ(fast->PointCount(), single->PointCount());
    for (int32_t i = 1; i <= fast->PointCount(); ++i) {
      ASSERT_EQ(fast->XValue(i), single->XValue(i)) << "range " << r + 1 << " point " << i;
      ASSERT_EQ(fast->YValue(i), single->YValue(i)) << "range " << r + 1 << " point " << i;
    }
  }
}

TEST_F(DataObjectsTest, FastXicReportsFailureAsMinusOne) {
  struct Case {
    std::string path;
    int32_t experiment;
  };
  // A missing file and experiments 99 and -1 must each end with -1 and leave no results behind.
  for (const auto& c : {Case{std::string(VELMORA_DATA_DIR) + "/missing.mzML", 0}, Case{kRun, 99},
                        Case{kRun, -1}}) {
    auto server = As<FastXicServer>(CreateObject("Velmora.FastXIC"));
    server->DataFile(c.path);
    server->Sample(1);
    server->Experiment(c.experiment);
    // One range ending at mass 1000 gives the server something to extract, so the failure comes
    // from the source itself.
    server->Ranges()->Add()->EndMass(1000);
    EXPECT_EQ(RunServer(*server), -1) << c.path << " " << c.experiment;
    EXPECT_EQ(server->Results()->Count(), 0);
  }
}

TEST_F(DataObjectsTest, SelectSpectrumAtAScanTimeGivesThatScan) {
  const auto& s = sample_.Get();
  // The middle cycle is used so that its scan time lies away from either end of the run.
  const size_t cycle = s.CycleCount() / 2;
  auto scan = sample_.file->ReadSpectrum(sample_.sample, 0, cycle);
  ASSERT_TRUE(scan);
  auto spectrum = New<MassSpectrum>();
  spectrum->VdatFileName(kRun);
  const auto seconds = static_cast<float>(scan->info.time_minutes * 60.0);
  // Equal start and end times select just the scan recorded at that time, with its points
  // unchanged.
  spectrum->SelectSpectrum(1, 0, 0, seconds, seconds);
  ASSERT_EQ(spectrum->PointCount(), static_cast<int32_t>(scan->mz.size()));
  EXPECT_EQ(spectrum->XValue(1), scan->mz.front());
  EXPECT_EQ(spectrum->YValue(spectrum->PointCount()), scan->intensity.back());
  EXPECT_EQ(spectrum->CentroidFlag(), scan->info.centroided ? 1 : 0);
  EXPECT_EQ(spectrum->XAxisTitle(), "m/z, Da");
  EXPECT_TRUE(Is<SpectrumKind>(spectrum));
  const std::string title = spectrum->DataTitle();
  // rfind at position 0 tests that the title starts with the scan description followed by " (".
  EXPECT_EQ(title.rfind(s.Experiments()[0].scan_description + " (", 0), 0u) << title;
  EXPECT_NE(title.find(" min) from Sample 1 (" + s.Name() + ") of " + kRunName), std::string::npos) << title;
  EXPECT_EQ(title.find("TIC"), std::string::npos) << title;
}

TEST_F(DataObjectsTest, CentroiderReplacesAProfileSpectrumInPlace) {
  // The centroider lives in the processing components, which the suite setup does not register.
  RegisterProcessingComponents();
  auto spectrum = New<MassSpectrum>();
  spectrum->VdatFileName(std::string(VELMORA_DATA_DIR) + "/ms1_profile_spectra.mzML");
  // A time range from 0 to 1e6 seconds covers the whole profile run.
  spectrum->SelectSpectrum(1, 0, 0, 0.0f, 1e6f);
  ASSERT_EQ(spectrum->CentroidFlag(), 0);
  const int32_t profile_points = spectrum->PointCount();
  ASSERT_GT(profile_points, 1000);
  double low = 0;
  double high = 0;
  spectrum->YRange(low, high);

  auto centroider = New<Centroider>();
  // The spectrum is rewritten in place. The return value equals the new point count, and the
  // centroid flag changes from 0 to 1.
  const int32_t centroids = centroider->CentroidSpectrum(spectrum, Ref<CentroidOptions>());
  EXPECT_EQ(centroids, spectrum->PointCount());
  EXPECT_EQ(spectrum->CentroidFlag(), 1);
  EXPECT_GT(centroids, 10);
  // The centroid count is bounded on both sides: more than 10, but under a fifth of the profile
  // points.
  EXPECT_LT(centroids, profile_points / 5);
  for (int32_t i = 2; i <= centroids; ++i) ASSERT_LT(spectrum->XValue(i - 1), spectrum->XValue(i));
  // The apex heights stay those of the profile.
  double centroid_low = 0;
  double centroid_high = 0;
  spectrum->YRange(centroid_low, centroid_high);
  // The tallest centroid must lie within 5% of the tallest profile point.
  EXPECT_NEAR(centroid_high, high, 0.05 * high);
}

TEST_F(DataObjectsTest, SelectSpectrumNeverReadsACycleTwiceThroughItsNeighbour) {
  // An experiment that has no scan in some cycle: asking at that cycle's
  // time gives no points instead of the neighbouring cycle's scan.
  const auto& s = sample_.Get();
  std::optional<std::pair<size_t, size_t>> gap;  // experiment, cycle
  // The !gap condition stops the outer loop at the first experiment that has a cycle without a
  // scan.
  for (size_t e = 0; e < s.Experiments().size() && !gap; ++e) {
    for (size_t c = 0; c < s.CycleCount(); ++c) {
      if (!s.ScanIndex(e, c)) {
        gap = std::pair{e, c};
        break;
      }
    }
  }
  ASSERT_TRUE(gap) << "the run has no experiment with a missing scan";
  auto spectrum = New<MassSpectrum>();
  spectrum->VdatFileName(kRun);
  // CycleTimes are in minutes and SelectSpectrum takes seconds. The time of the gap cycle is where
  // a nearest-scan lookup would reach into the neighbouring cycle.
  const auto seconds = static_cast<float>(s.CycleTimes()[gap->second] * 60.0);
  spectrum->SelectSpectrum(1, 0, static_cast<int32_t>(gap->first), seconds, seconds);
  EXPECT_EQ(spectrum->PointCount(), 0);
}

TEST_F(DataObjectsTest, SummedSpectrumKeepsTheTotalIntensity) {
  const auto& s = sample_.Get();
  const size_t cycle = s.CycleCount() / 3;
  auto a = sample_.file->ReadSpectrum(sample_.sample, 0, cycle);
  auto b = sample_.file->ReadSpectrum(sample_.sample, 0, cycle + 1);
  ASSERT_TRUE(a && b);
  auto spectrum = New<MassSpectrum>();
  spectrum->VdatFileName(kRun);
  // The 0.01 s margins on each side keep both scans inside the range despite the float conversion.
  spectrum->SelectSpectrum(1, 0, 0, static_cast<float>(a->info.time_minutes * 60.0 - 0.01),
                           static_cast<float>(b->info.time_minutes * 60.0 + 0.01));
  double expected = 0.0;
  for (double y : a->intensity) expected += y;
  for (double y : b->intensity) expected += y;
  double total = 0.0;
  for (int32_t i = 1; i <= spectrum->PointCount(); ++i) {
    total += spectrum->YValue(i);
    if (i > 1) {
      EXPECT_LT(spectrum->XValue(i - 1), spectrum->XValue(i));
    }
  }
  // The relative tolerance of 1e-12 allows for a different summation order while still requiring
  // that no intensity is lost or added.
  EXPECT_NEAR(total, expected, expected * 1e-12);
  // Points at equal m/z are merged, so the sum can have fewer points than the two scans have
  // together, but never more.
  EXPECT_LE(spectrum->PointCount(), static_cast<int32_t>(a->mz.size() + b->mz.size()));
  EXPECT_NE(spectrum->DataTitle().find(" to "), std::string::npos);
}

TEST_F(DataObjectsTest, AssignDataAndCopyDataKeepTheObjectsApart) {
  auto xic = New<PaneData>();
  xic->VdatFileName(kRun);
  xic->SetToXIC(1, 0, 0, 100, 200);
  auto trace = New<PaneData>();
  trace->VdatFileName(kRun);
  trace->SetToTIC(1, 0, 0);
  // CopyData gives a separate object. After AssignData, a write to trace must not reach xic.
  auto copy = As<PaneData>(xic->CopyData());
  trace->AssignData(copy);
  EXPECT_EQ(trace->DataTitle(), xic->DataTitle());
  EXPECT_EQ(trace->YValue(5), xic->YValue(5));
  trace->SetYValue(5, -1);
  EXPECT_NE(xic->YValue(5), -1);
  // After assignment trace's chromatogram type reads 1, whatever it was when trace held the TIC.
  EXPECT_EQ(As<ChromatogramData>(trace)->ChromatogramType(), 1);
  auto sample_info = trace->SampleInfo();
  // The sample information comes along with the assigned data and still names sample 1.
  EXPECT_EQ(sample_info->SampleIndex(), 1);
}

}  // namespace
}  // namespace velmora::host

namespace velmora::host {
namespace {

// LossHunter traces a quadrupole survey's precursor by the survey ranges starting at
// it: the chromatogram of one scanned range is that range's XIC, experiment by
// experiment.
TEST_F(DataObjectsTest, RangeXicIsTheXicOfTheExperimentsScannedRange) {
  // Experiment metadata is read through the data file access object, not through sample_.
  auto info = New<DataFileAccess>()->OpenSample(kRun, 1);
  const int32_t experiments = info->ExperimentCount(1, 0);
  ASSERT_GE(experiments, 2);
  for (int32_t e = 0; e < experiments; ++e) {
    SCOPED_TRACE(e);
    auto experiment = info->Experiment(1, 0, e);
    ASSERT_GE(experiment->MassRangeCount(), 1);
    for (int32_t r = 1; r <= experiment->MassRangeCount(); ++r) {
      // MassRange indexes from 0, while SetToRangeXIC counts ranges from 1, hence r - 1 here and r
      // below.
      auto range = experiment->MassRange(r - 1);
      auto by_range = New<PaneData>();
      by_range->VdatFileName(kRun);
      by_range->SetToRangeXIC(1, 0, e, r);
      auto by_masses = New<PaneData>();
      by_masses->VdatFileName(kRun);
      // Using the range's own start and stop masses must give the same points and title as the
      // range XIC.
      by_masses->SetToXIC(1, 0, e, range->StartMass(), range->StopMass());
      ASSERT_EQ(by_range->PointCount(), by_masses->PointCount());
      for (int32_t i = 1; i <= by_range->PointCount(); ++i) {
        EXPECT_EQ(by_range->XValue(i), by_masses->XValue(i));
        EXPECT_EQ(by_range->YValue(i), by_masses->YValue(i));
      }
      EXPECT_EQ(by_range->DataTitle(), by_masses->DataTitle());
      EXPECT_EQ(by_range->ExperimentIndex(), e);
    }
  }
  // Ranges count from 1; one experiment only.
  for (const auto& [experiment, range, error] : {std::tuple{0, 0, err::kSubscriptOutOfRange},
                                                 std::tuple{0, 2, err::kSubscriptOutOfRange},
                                                 std::tuple{-1, 1, err::kInvalidCall}}) {
    auto xic = New<PaneData>();
    xic->VdatFileName(kRun);
    try {
      xic->SetToRangeXIC(1, 0, experiment, range);
      ADD_FAILURE() << experiment << " " << range;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), error);
    }
  }
}

}  // namespace
}  // namespace velmora::host
