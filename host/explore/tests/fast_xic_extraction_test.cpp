// The fast extraction ("Velmora.FastXICExtraction") over the host's fast XIC server,
// on a real data-dependent run, as scripts use it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "test_ui.h"
#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/data.h"
#include "velmora/framework/host/explore.h"
#include "velmora/host/data/register.h"
#include "velmora/host/explore/components.h"
#include "velmora/host/explore/register.h"

namespace velmora::host {
namespace {

const std::string kRun = std::string(VELMORA_DATA_DIR) + "/qexactive_dda_metabolomics.mzML";
constexpr int32_t kSurvey = 0;  // the run's MS1 experiment

class FastXicTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterDataComponents();
    RegisterExploreComponents();
  }
  void SetUp() override {
    ui_ = std::make_shared<testing::EventsOnlyUi>();
    SetCurrentUi(ui_);
  }
  void TearDown() override {
    host::SetProgressObserver(nullptr);
    SetCurrentUi(nullptr);
  }

  static Ref<FastXicExtraction> NewWrapper(const std::string& file) {
    auto wrapper = New<FastXicExtraction>();
    wrapper->DataFile(file);
    wrapper->Sample(1);
    wrapper->Period(0);
    wrapper->Experiment(kSurvey);
    return wrapper;
  }

  // The m/z of the most intense centroids of the survey spectrum at the TIC's apex,
  // so that the ranges hold real signal.
  // Also notes the apex time (minutes) in apex_minutes_.
  static std::vector<double> AbundantMasses(size_t count) {
    auto tic = New<PaneData>();
    tic->VdatFileName(kRun);
    tic->SetToTIC(1, 0, kSurvey);
    int32_t lowest = 0, highest = 0;
    tic->FindMinMaxInRange(tic->XValue(1), tic->XValue(tic->PointCount()), lowest, highest);
    apex_minutes_ = tic->XValue(highest);
    const float seconds = static_cast<float>(apex_minutes_ * 60.0);
    auto spectrum = New<MassSpectrum>();
    spectrum->VdatFileName(kRun);
    spectrum->SelectSpectrum(1, 0, kSurvey, seconds, seconds);
    std::vector<std::pair<double, double>> points;  // (intensity, m/z)
    for (int32_t i = 1; i <= spectrum->PointCount(); ++i) points.emplace_back(spectrum->YValue(i), spectrum->XValue(i));
    std::sort(points.rbegin(), points.rend());
    std::vector<double> masses;
    for (size_t i = 0; i < std::min(count, points.size()); ++i) masses.push_back(points[i].second);
    return masses;
  }

  std::shared_ptr<testing::EventsOnlyUi> ui_;
  static inline double apex_minutes_ = 0.0;
};

// The host's one-at-a-time chromatogram of a range.
Ref<PaneData> OneAtATime(double start, double end) {
  auto xic = New<PaneData>();
  xic->VdatFileName(kRun);
  xic->SetToXIC(1, 0, kSurvey, start, end);
  return xic;
}

TEST_F(FastXicTest, OnePassGivesTheSameChromatogramsAsOneAtATime) {
  const std::vector<double> masses = AbundantMasses(8);
  ASSERT_EQ(masses.size(), 8u);
  std::vector<double> starts, ends;
  for (double mz : masses) {
    starts.push_back(mz - 0.005);
    ends.push_back(mz + 0.005);
  }
  // Overlapping ranges, a wide one and one where the run has nothing.
  starts.push_back(masses[0] - 0.5);
  ends.push_back(masses[0] + 0.002);
  starts.push_back(100.0);
  ends.push_back(1000.0);
  starts.push_back(1999.0);
  ends.push_back(1999.5);

  auto wrapper = NewWrapper(kRun);
  std::vector<int32_t> reported;
  wrapper->OnReportProgress([&](int32_t percent) { reported.push_back(percent); });
  wrapper->SetMassRanges(starts, ends);
  ASSERT_EQ(wrapper->NumRanges(), static_cast<int32_t>(starts.size()));
  ASSERT_TRUE(wrapper->UpdateXIC(true, false, 0));
  EXPECT_GT(ui_->do_events, 0);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 100);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));

  int with_signal = 0;
  for (int32_t i = 1; i <= wrapper->NumRanges(); ++i) {
    SCOPED_TRACE("range " + std::to_string(i));
    const auto range = wrapper->ReturnMassRange(i);
    EXPECT_EQ(range.start, starts[static_cast<size_t>(i - 1)]);
    EXPECT_EQ(range.end, ends[static_cast<size_t>(i - 1)]);

    const Ref<ChromatogramData> fast = wrapper->XIC(i);
    EXPECT_TRUE(fast == wrapper->ReturnXIC(i));
    const Ref<PaneData> single = OneAtATime(range.start, range.end);
    ASSERT_EQ(fast->PointCount(), single->PointCount());
    ASSERT_GT(fast->PointCount(), 50);
    double top = 0.0;
    for (int32_t p = 1; p <= fast->PointCount(); ++p) {
      ASSERT_DOUBLE_EQ(fast->XValue(p), single->XValue(p)) << "point " << p;
      ASSERT_DOUBLE_EQ(fast->YValue(p), single->YValue(p)) << "point " << p;
      top = std::max(top, fast->YValue(p));
    }
    if (top > 0.0) ++with_signal;
    EXPECT_EQ(fast->DataTitle(), single->DataTitle());
  }
  EXPECT_EQ(with_signal, wrapper->NumRanges() - 1);  // all but the empty range

  // And one value by hand: at the survey scan the masses came from, range 1 holds the
  // summed intensity of that spectrum's points inside it.
  auto spectrum = New<MassSpectrum>();
  spectrum->VdatFileName(kRun);
  const float seconds = static_cast<float>(apex_minutes_ * 60.0);
  spectrum->SelectSpectrum(1, 0, kSurvey, seconds, seconds);
  double by_hand = 0.0;
  for (int32_t p = 1; p <= spectrum->PointCount(); ++p) {
    if (spectrum->XValue(p) >= starts[0] && spectrum->XValue(p) <= ends[0]) by_hand += spectrum->YValue(p);
  }
  const Ref<ChromatogramData> first = wrapper->XIC(1);
  EXPECT_GT(by_hand, 0.0);
  EXPECT_DOUBLE_EQ(first->YValue(first->XToIndex(apex_minutes_, 1)), by_hand);

  // Beyond the ranges: no chromatogram and a zero range, silently.
  const int32_t past = wrapper->NumRanges() + 1;
  EXPECT_TRUE(wrapper->ReturnXIC(past).IsNothing());
  const auto none = wrapper->ReturnMassRange(past);
  EXPECT_EQ(none.start, 0.0);
  EXPECT_EQ(none.end, 0.0);
  EXPECT_EQ(wrapper->Slope(), 1.0);
  EXPECT_EQ(wrapper->Delay(), 0.0);
}

TEST_F(FastXicTest, PuttingAChromatogramBackKeepsTheCachedObject) {
  const std::vector<double> masses = AbundantMasses(2);
  auto wrapper = NewWrapper(kRun);
  wrapper->SetMassRanges({masses[0] - 0.005, masses[1] - 0.005}, {masses[0] + 0.005, masses[1] + 0.005});
  ASSERT_TRUE(wrapper->UpdateXIC(true, false, 0));

  // The very object, changed in place (what a control subtraction does), goes back.
  Ref<ChromatogramData> first = wrapper->XIC(1);
  first->SetYValue(1, 12345.0);
  wrapper->XIC(1, first);
  EXPECT_TRUE(wrapper->XIC(1) == first);
  EXPECT_EQ(wrapper->XIC(1)->YValue(1), 12345.0);

  // Another chromatogram becomes the value of the cached one; a trace showing the
  // cached object sees the new points.
  Ref<ChromatogramData> second = wrapper->XIC(2);
  wrapper->XIC(1, second);
  EXPECT_TRUE(wrapper->XIC(1) == first);
  ASSERT_EQ(first->PointCount(), second->PointCount());
  for (int32_t p = 1; p <= first->PointCount(); ++p) EXPECT_EQ(first->YValue(p), second->YValue(p));

  EXPECT_THROW(wrapper->XIC(3), Error);
  EXPECT_THROW(wrapper->XIC(0), Error);
}

TEST_F(FastXicTest, FailuresEndTheWaitAndAreReportedAsFalse) {
  // The extractor cannot open the file: it reports -1.
  auto missing = NewWrapper(std::string(VELMORA_DATA_DIR) + "/no_such_run.mzML");
  std::vector<int32_t> reported;
  missing->OnReportProgress([&](int32_t percent) { reported.push_back(percent); });
  missing->SetMassRanges({100.0}, {101.0});
  EXPECT_FALSE(missing->UpdateXIC(true, false, 0));
  EXPECT_EQ(reported, std::vector<int32_t>{-1});
  EXPECT_TRUE(missing->ReturnXIC(1).IsNothing());

  // Lists of different lengths are a caller's mistake.
  EXPECT_THROW(missing->SetMassRanges({100.0, 200.0}, {101.0}), Error);

  // A range number below 1 is the caller's to show: 9, as the script reports it.
  auto wrapper = NewWrapper(kRun);
  wrapper->SetMassRanges({100.0}, {101.0});
  try {
    wrapper->ReturnMassRange(0);
    ADD_FAILURE() << "range 0 was read back";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 9);
    EXPECT_EQ(e.description(), "Subscript out of range");
  }
}

TEST_F(FastXicTest, ProgressWindowShowsTheWaitAndItsCancelEndsIt) {
  std::vector<host::ProgressEvent> events;
  bool cancel = false;
  host::SetProgressObserver([&](const host::ProgressEvent& e) {
    events.push_back(e);
    return cancel && e.kind == host::ProgressEvent::Kind::kUpdate;
  });
  auto wrapper = NewWrapper(kRun);
  wrapper->SetMassRanges({150.0, 300.0}, {151.0, 301.0});
  ASSERT_TRUE(wrapper->UpdateXIC(false, true, 0));
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, host::ProgressEvent::Kind::kShow);
  EXPECT_EQ(events.front().title, "Metavist Processing");
  EXPECT_EQ(events.front().message, "Getting XIC Data");
  EXPECT_EQ(events[1].kind, host::ProgressEvent::Kind::kUpdate);
  EXPECT_EQ(events[1].message, "Getting XIC data");
  EXPECT_EQ(events[events.size() - 2].percent, 100.0);
  EXPECT_EQ(events.back().kind, host::ProgressEvent::Kind::kClose);

  // The user's Cancel in the window: the wait ends, the window closes, no results.
  events.clear();
  cancel = true;
  EXPECT_FALSE(wrapper->UpdateXIC(true, true, 0));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, host::ProgressEvent::Kind::kClose);
  EXPECT_THROW(wrapper->XIC(1), Error);
}

}  // namespace
}  // namespace velmora::host
