// The processing components as scripts reach them, on data objects that offer only
// the object model, and the peak finder on real extracted-ion chromatograms.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "velmora/framework/components.h"
#include "velmora/framework/host/explore.h"
#include "velmora/framework/host/processing.h"
#include "velmora/framework/settings_service.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/processing/peak_settings.h"
#include "velmora/host/processing/register.h"

namespace velmora {
namespace {

// A point list with the SpectrumData members the components read and write.
class Points : public virtual SpectrumData, public virtual ReplaceablePoints {
 public:
  // Indices are 1-based, as the components use them: point i is element i - 1, and `at` throws on
  // any index outside 1..PointCount. Only the point members carry data; the range, copy,
  // arithmetic, sort and title members are inert stubs.
  Points(std::vector<double> x, std::vector<double> y, int16_t centroided = 0)
      : x_(std::move(x)), y_(std::move(y)), flag_(centroided) {}
  int32_t PointCount() override { return static_cast<int32_t>(x_.size()); }
  double XValue(int32_t i) override { return x_.at(static_cast<size_t>(i - 1)); }
  double YValue(int32_t i) override { return y_.at(static_cast<size_t>(i - 1)); }
  void SetYValue(int32_t i, double y) override { y_.at(static_cast<size_t>(i - 1)) = y; }
  // AddPoint appends x and y together, so the two vectors keep the same length.
  void AddPoint(double x, double y) override { x_.push_back(x), y_.push_back(y); }
  int32_t XToIndex(double, int16_t) override { return 0; }
  void FindMinMaxInRange(double, double, int32_t&, int32_t&) override {}
  void YRange(double&, double&) override {}
  Ref<SpectrumData> CopyData() override { return {}; }
  Ref<SpectrumData> Copy() override { return {}; }
  void AddData(const Ref<SpectrumData>&, double) override {}
  void SubtractData(const Ref<SpectrumData>&, double, int16_t) override {}
  void SortPoints(int16_t, bool) override {}
  std::string DataTitle() override { return {}; }
  void DataTitle(const std::string&) override {}
  std::string XAxisTitle() override { return {}; }
  void XAxisTitle(const std::string&) override {}
  std::string YAxisTitle() override { return {}; }
  void YAxisTitle(const std::string&) override {}
  int16_t CentroidFlag() override { return flag_; }
  void CentroidFlag(int16_t flag) override { flag_ = flag; }
  // ReplacePoints swaps in a whole new point list. It is how the centroider rewrites a profile
  // spectrum in place.
  void ReplacePoints(std::vector<double> x, std::vector<double> y) override { x_ = std::move(x), y_ = std::move(y); }

 private:
  // x_ and y_ are parallel, point i being (x_[i - 1], y_[i - 1]). The constructor does not check
  // that their lengths match.
  std::vector<double> x_, y_;
  int16_t flag_;
};
// Adding SpectrumKind is what makes the components treat the points as a spectrum. A bare Points
// stands for a chromatogram, which the centroider leaves alone.
class SpectrumPoints : public Points, public virtual SpectrumKind {
 public:
  using Points::Points;
};

// Samples the sum of Gaussians, each given as {apex, height, sigma}, at from, from + step, … up to
// `to`. Overlapping peaks add, so each point holds the total signal there.
std::pair<std::vector<double>, std::vector<double>> Gaussians(std::initializer_list<std::array<double, 3>> peaks,
                                                              double from, double to, double step) {
  std::vector<double> x, y;
  for (double t = from; t <= to; t += step) {
    double v = 0.0;
    for (const auto& [apex, height, sigma] : peaks) v += height * std::exp(-0.5 * (t - apex) * (t - apex) / (sigma * sigma));
    x.push_back(t);
    y.push_back(v);
  }
  return {x, y};
}

class ProcessingComponents : public ::testing::Test {
 protected:
  // The components must be registered before Components::Create or New can make them, so each test
  // registers them first.
  void SetUp() override { host::RegisterProcessingComponents(); }
};

TEST_F(ProcessingComponents, CentroidListAsLossHunterAndDefectSieveRead) {
  // Three isolated peaks at 300.1, 301.1 and 302.1, with heights 1e5, 2e4 and 4e4. Their sigma of
  // 0.004 is four grid steps, so each peak spans several profile points.
  auto [x, y] = Gaussians({{300.1, 1e5, 0.004}, {301.1, 2e4, 0.004}, {302.1, 4e4, 0.004}}, 299.9, 302.3, 0.001);
  auto spectrum = MakeRef<SpectrumPoints>(x, y);
  std::string settings;
  // CreateFinder fills `settings` as an out-parameter, and the test then passes that string to
  // FindCentroids.
  auto finder = New<PeakFinderFactory>()->CreateFinder("C:\\data\\run.vdat", 1, 1, settings);
  EXPECT_FALSE(settings.empty());
  auto list = finder->FindCentroids(1, spectrum, 0, 0, 0, settings);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_NEAR(list->Value(2, 0).ToDouble(), 301.1, 1e-4);
  // Kind 2 is checked against the m/z divided by the Gaussian's full width at half maximum,
  // σ·2.3548. For the first peak that is 300.1 / 0.00942 ≈ 31 860, accepted within 20%.
  EXPECT_NEAR(list->Value(1, 2).ToDouble(), 300.1 / (0.004 * 2.3548), 300.1 / (0.004 * 2.3548) * 0.2);
  EXPECT_TRUE(list->Value(1, 8).ToBool());
  int32_t first = 0, last = 0;
  list->GetRawPointRange(2, first, last);
  // Kinds 5 and 6 report the same first and last raw point indices that GetRawPointRange gives.
  // The next two checks show that those points bracket the apex.
  EXPECT_EQ(list->Value(2, 5).ToInt32(), first);
  EXPECT_EQ(list->Value(2, 6).ToInt32(), last);
  EXPECT_LT(spectrum->XValue(first), 301.1);
  EXPECT_GT(spectrum->XValue(last), 301.1);
  // Between 300.5 and 302.5 the centroids are 301.1 (2e4) and 302.1 (4e4), so the answer is
  // centroid 3. A window holding no centroid gives 0.
  EXPECT_EQ(list->MostIntenseInRange(300.5, 302.5), 3);
  EXPECT_EQ(list->MostIntenseInRange(303, 304), 0);

  // LossHunter's call: above an absolute threshold.
  EXPECT_EQ(finder->FindCentroids(1, spectrum, 1, 3e4, std::string())->Count(), 2);

  // An index outside 1..3 gives kSubscriptOutOfRange whatever the kind, as (0, 0) and (4, 0) show.
  // A valid index with kind 9 or -1 gives kInvalidCall, so the kinds run from 0 to 8.
  for (auto bad : {std::pair{0, 0}, {4, 0}, {1, 9}, {1, -1}}) {
    try {
      list->Value(bad.first, bad.second);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), bad.first >= 1 && bad.first <= 3 ? err::kInvalidCall : err::kSubscriptOutOfRange);
    }
  }
  // A one-point spectrum is one centroid; an empty one none.
  EXPECT_EQ(finder->FindCentroids(1, MakeRef<SpectrumPoints>(std::vector{500.0}, std::vector{7.0}), 0, 0, 0, "")->Count(), 1);
  // No points give an empty list rather than an error, while a null data reference throws.
  EXPECT_EQ(finder->FindCentroids(1, MakeRef<SpectrumPoints>(std::vector<double>{}, std::vector<double>{}), 0, 0, 0, "")->Count(), 0);
  EXPECT_THROW(finder->FindCentroids(1, Ref<SpectrumData>(), 0, 0, 0, ""), Error);
}

TEST_F(ProcessingComponents, CentroiderReplacesProfileSpectraOnly) {
  auto [x, y] = Gaussians({{500.0, 1e4, 0.01}, {501.0, 5e3, 0.01}}, 499.8, 501.2, 0.002);
  auto spectrum = MakeRef<SpectrumPoints>(x, y);
  auto centroider = As<Centroider>(Components::Create("Curvetta.Centroider"));
  // The profile spectrum is replaced by its two centroids, and the call returns their count.
  // CentroidFlag then becomes 1, and the points hold each apex m/z and height.
  EXPECT_EQ(centroider->CentroidSpectrum(spectrum, {}), 2);
  EXPECT_EQ(spectrum->CentroidFlag(), 1);
  EXPECT_NEAR(spectrum->XValue(1), 500.0, 1e-4);
  EXPECT_NEAR(spectrum->YValue(2), 5e3, 50);
  // A second call sees CentroidFlag 1 and leaves the two points as they are.
  EXPECT_EQ(centroider->CentroidSpectrum(spectrum, New<CentroidOptions>()), 2);  // already centroids

  // A chromatogram handed to the centroider keeps its points.
  auto chromatogram = MakeRef<Points>(x, y);
  // Without SpectrumKind the centroider returns the unchanged point count and leaves the flag at
  // 0.
  EXPECT_EQ(centroider->CentroidSpectrum(chromatogram, New<CentroidOptions>()), static_cast<int32_t>(x.size()));
  EXPECT_EQ(chromatogram->CentroidFlag(), 0);
}

TEST_F(ProcessingComponents, PeakListAsAreaTabulatorReadsIt) {
  // The peaks at 2.0 and 2.3 overlap, 0.3 apart with sigma 0.05, and are split at their valley.
  // The peak at 6.0 stands alone.
  auto [x, y] = Gaussians({{2.0, 1e5, 0.05}, {2.3, 6e4, 0.05}, {6.0, 3e4, 0.08}}, 0.0, 8.0, 0.01);
  auto chromatogram = MakeRef<Points>(x, y);
  auto parameters = New<PeakParameters>();
  auto defaults = New<ThresholdDefaults>();
  double t1 = 0, t2 = 0;
  // The thresholds are estimated from the data or read from the stored settings, so the test
  // follows whatever the parameters say.
  if (parameters->UseEstimatedThresholds()) {
    defaults->EstimateThresholds(chromatogram, t1, t2);
  } else {
    t1 = parameters->Threshold1(true), t2 = parameters->Threshold2(true);
  }
  auto peaks = defaults->FindPeaks(chromatogram, parameters->Setting0(true), t1, t2, parameters->Setting1(),
                                   parameters->Setting2(), parameters->Setting3(), parameters->Setting4(),
                                   parameters->Setting5(), 0.0, 1.0);
  // FindPeaks returns an empty reference when it finds nothing, which is what the later
  // EXPECT_FALSE checks rely on.
  ASSERT_TRUE(peaks);
  ASSERT_EQ(peaks->Count(), 3);
  // Baseline type 5 marks the two overlapping peaks, split at the valley, and 0 marks the lone
  // one.
  const int16_t types[] = {5, 5, 0};
  const double apexes[] = {2.0, 2.3, 6.0};
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_NEAR(peaks->GetPeakTime(i, -1), apexes[i - 1], 0.01);
    EXPECT_EQ(peaks->GetBaselineType(i), types[i - 1]);
    double start = 0, end = 0;
    peaks->GetPeakBounds(i, -1, start, end);
    EXPECT_LT(start, apexes[i - 1]);
    EXPECT_GT(end, apexes[i - 1]);
  }
  // The expected area is the Gaussian's h·σ·√(2π) times 60: 3e4·0.08·2.5066 ≈ 6016, then ×60 ≈ 360
  // 950. It must hold within 1%.
  EXPECT_NEAR(peaks->GetPeakArea(3), 3e4 * 0.08 * std::sqrt(2 * M_PI) * 60, 3e4 * 0.08 * 2.5066 * 60 * 0.01);
  // Peak indices run from 1 to Count, so 4 is past the end and throws.
  EXPECT_THROW(peaks->GetPeakHeight(4), Error);

  // Flat and empty chromatograms: nothing, and the default thresholds.
  auto flat = MakeRef<Points>(std::vector<double>(50, 1.0), std::vector<double>(50, 7.0));
  // A constant signal has no maxima, so FindPeaks returns nothing.
  EXPECT_FALSE(defaults->FindPeaks(flat, 5, 0, 0, 0, 3, 0.001, 0, 0, 0, 1));
  auto empty = MakeRef<Points>(std::vector<double>{}, std::vector<double>{});
  // With no points to estimate from, EstimateThresholds hands back the default thresholds, the
  // `false` forms of the getters.
  defaults->EstimateThresholds(empty, t1, t2);
  EXPECT_EQ(t1, parameters->Threshold1(false));
  EXPECT_EQ(t2, parameters->Threshold2(false));
  EXPECT_FALSE(defaults->FindPeaks(empty, 5, t1, t2, 0, 3, 0.001, 0, 0, 0, 1));
}

// Per-user application settings in memory; the other stores are empty.
class AppSettings : public SettingsService {
 public:
  // Registry and profile-file calls all report not found or fail. Only the app-setting pair keeps
  // values.
  int32_t OpenKey(RegistryRoot, const std::string&, uint32_t, bool) override { return reg::kFileNotFound; }
  int32_t QueryValue(RegistryRoot, const std::string&, const std::string&, RegistryValue&) override {
    return reg::kFileNotFound;
  }
  int32_t SetValue(RegistryRoot, const std::string&, const std::string&, const RegistryValue&) override {
    return reg::kFileNotFound;
  }
  std::optional<std::string> ReadProfileString(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool WriteProfileString(const std::string&, const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  std::optional<std::string> GetAppSetting(const std::string& app, const std::string& section,
                                           const std::string& key) override {
    // Each setting is stored under "app|section|key" in one map, so each of the three parts must
    // match for a lookup to hit.
    const auto it = values.find(app + "|" + section + "|" + key);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  void SaveAppSetting(const std::string& app, const std::string& section, const std::string& key,
                      const std::string& text) override {
    values[app + "|" + section + "|" + key] = text;
  }
  // Left public so tests can read what was saved and plant damaged values.
  std::map<std::string, std::string> values;
};

TEST_F(ProcessingComponents, PeakParametersKeepTheUsersSettingsBesideTheDefaults) {
  auto store = std::make_shared<AppSettings>();
  // The settings service is process-wide state, so the test installs its store here and removes it
  // at the end.
  SetSettingsService(store);
  auto parameters = New<PeakParameters>();
  // These are the values with an empty store: estimated thresholds on, Threshold1 1000 and
  // Setting0 5.
  EXPECT_TRUE(parameters->UseEstimatedThresholds());
  EXPECT_EQ(parameters->Threshold1(true), 1000.0);
  EXPECT_EQ(parameters->Setting0(true), 5);

  parameters->UseEstimatedThresholds(false);
  parameters->Threshold1(true, 2500.5);
  parameters->Setting0(true, 7);
  // SetSettings stores Setting1 to Setting5 in argument order, as the reads of Setting2 (4) and
  // Setting5 (1.5) below confirm.
  parameters->SetSettings(0.02, 4, 0.002, 10, 1.5);
  // Each setter writes straight through to the store, with the number as text.
  EXPECT_EQ(store->values.at("Velmora|Peak Finding|Threshold1"), "2500.5");

  auto again = New<PeakParameters>();  // another object sees the stored settings
  EXPECT_FALSE(again->UseEstimatedThresholds());
  EXPECT_EQ(again->Threshold1(true), 2500.5);
  // The `false` form of a getter returns the built-in default and ignores the store.
  EXPECT_EQ(again->Threshold1(false), 1000.0);  // the default stays the default
  EXPECT_EQ(again->Setting0(true), 7);
  EXPECT_EQ(again->Setting0(false), 5);
  EXPECT_EQ(again->Setting2(), 4.0);
  EXPECT_EQ(again->Setting5(), 1.5);

  store->values["Velmora|Peak Finding|Threshold2"] = "not a number";  // a damaged value
  // Text that does not parse as a number falls back to the default, 500.
  EXPECT_EQ(again->Threshold2(true), 500.0);
  // Restores the global settings service, so that later tests do not see this store.
  SetSettingsService(nullptr);
}

// Extracted-ion chromatograms of the most intense ions of a real orbitrap run.
TEST_F(ProcessingComponents, PeaksOfRealExtractedIonChromatograms) {
  const auto file = data::DataFile::Open(std::string(VELMORA_DATA_DIR) + "/qexactive_dda_metabolomics.mzML");
  const auto& scans = file->GetSample(0).Scans();
  std::vector<std::size_t> survey;
  for (std::size_t i = 0; i < scans.size(); ++i) {
    // Only MS1 survey scans make up the chromatogram, one point per scan, kept in run order.
    if (scans[i].ms_level == 1) survey.push_back(i);
  }
  ASSERT_GT(survey.size(), 50u);
  // The base peaks of three spectra spread over the run.
  std::vector<double> targets;
  // The three base peaks are taken at a quarter, half and three quarters of the survey scans. The
  // first becomes the m/z 355.263 case checked below.
  for (std::size_t k : {survey.size() / 4, survey.size() / 2, 3 * survey.size() / 4}) {
    const auto s = file->ReadSpectrum(0, survey[k]);
    targets.push_back(s->mz[std::max_element(s->intensity.begin(), s->intensity.end()) - s->intensity.begin()]);
  }
  for (double target : targets) {
    SCOPED_TRACE(target);
    processing::Series xic;
    for (std::size_t scan : survey) {
      const auto s = file->ReadSpectrum(0, scan);
      double sum = 0.0;
      for (std::size_t i = 0; i < s->mz.size(); ++i) {
        // The window is ±10 ppm of the target, because target·10e-6 is target·1e-5. At 355.263
        // that is ±0.0036.
        if (std::fabs(s->mz[i] - target) <= target * 10e-6) sum += s->intensity[i];
      }
      xic.x.push_back(scans[scan].time_minutes);
      // A scan with nothing in the window still adds a point, with intensity 0, so the times stay
      // evenly tied to the survey scans.
      xic.y.push_back(sum);
    }
    const auto peaks = processing::FindChromatographicPeaks(xic, processing::HostPeakSearch(xic));
    ASSERT_FALSE(peaks.empty());
    // The most intense point of the XIC is the apex of one of the peaks, within one point.
    const auto top = static_cast<std::size_t>(std::max_element(xic.y.begin(), xic.y.end()) - xic.y.begin());
    EXPECT_TRUE(std::any_of(peaks.begin(), peaks.end(), [&](const auto& p) {
      // The apex test is written as p.apex + 1 >= top and p.apex <= top + 1 because the indices
      // are size_t. Subtracting 1 from top could wrap at 0.
      return p.start <= top && top <= p.end && (p.apex + 1 >= top && p.apex <= top + 1);
    }));
    if (target == targets.front()) {
      // m/z 355.263: the five maxima that stand out of this XIC by eye, two of them
      // overlapping (3.85 and 4.00 min, split at the valley).
      const std::pair<double, int16_t> expected[] = {{3.63, 0}, {3.85, 5}, {4.00, 5}, {4.20, 0}, {4.60, 0}};
      for (const auto& [apex, type] : expected) {
        EXPECT_TRUE(std::any_of(peaks.begin(), peaks.end(), [&](const auto& p) {
          // A match needs the apex time within 0.02 min and the expected baseline type, 5 for the
          // two split peaks and 0 for the others.
          return std::fabs(p.apexTime - apex) < 0.02 && p.baselineType == type;
        })) << apex;
      }
    }
    for (const auto& p : peaks) {
      EXPECT_GT(p.area, 0.0);
      // start, apex and end are point indices into the XIC, always in that order.
      EXPECT_LE(p.start, p.apex);
      EXPECT_LE(p.apex, p.end);
    }
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The valid-peak value (kind 8) as LossHunter reads it to keep a survey peak: on a
// real centroided survey spectrum and on a real profile spectrum, the strong ions are
// valid and the noise is not; MostIntenseInRange finds the ion of a window.
TEST_F(ProcessingComponents, ValidPeakOnRealCentroidedAndProfileSpectra) {
  std::string settings;
  auto finder = New<PeakFinderFactory>()->CreateFinder("run", 1, 1, settings);
  struct Case {
    std::string file;
    int16_t centroided;
  };
  // The first file holds centroided survey spectra and the second profile spectra. Each file's
  // flag must agree with what the file says of its spectrum.
  for (const auto& c : {Case{"qexactive_dda_metabolomics.mzML", 1}, Case{"ms1_profile_spectra.mzML", 0}}) {
    SCOPED_TRACE(c.file);
    const auto file = data::DataFile::Open(std::string(VELMORA_DATA_DIR) + "/" + c.file);
    const auto& scans = file->GetSample(0).Scans();
    size_t survey = 0;
    while (scans[survey].ms_level != 1) ++survey;
    const auto s = file->ReadSpectrum(0, survey);
    ASSERT_EQ(s->info.centroided, c.centroided == 1);
    auto spectrum = MakeRef<SpectrumPoints>(s->mz, s->intensity, c.centroided);
    // The five-argument call with an absolute threshold of 0.0 keeps every centroid.
    auto list = finder->FindCentroids(1, spectrum, 1, 0.0, settings);
    ASSERT_GT(list->Count(), 10);
    // Noise as the finder sees it: the median centroid height (centroided data) or
    // the median of the positive points (profile data); the strongest ion stands far
    // above it, the weakest centroid does not.
    int32_t strongest = 1, weakest = 1;
    // The comparisons are strict, so among equal heights the lowest index is kept as strongest or
    // weakest.
    for (int32_t i = 2; i <= list->Count(); ++i) {
      if (list->Value(i, centroid_value::kHeight).ToDouble() > list->Value(strongest, centroid_value::kHeight).ToDouble()) strongest = i;
      if (list->Value(i, centroid_value::kHeight).ToDouble() < list->Value(weakest, centroid_value::kHeight).ToDouble()) weakest = i;
    }
    EXPECT_TRUE(list->Value(strongest, centroid_value::kValidPeak).ToBool());
    EXPECT_FALSE(list->Value(weakest, centroid_value::kValidPeak).ToBool());
    size_t valid = 0;
    for (int32_t i = 1; i <= list->Count(); ++i) {
      const bool v = list->Value(i, centroid_value::kValidPeak).ToBool();
      if (v) {
        // Every centroid marked valid has a signal-to-noise of at least 3.
        EXPECT_GE(list->Value(i, centroid_value::kSignalToNoise).ToDouble(), 3.0) << i;
      }
      valid += v ? 1 : 0;
    }
    EXPECT_GT(valid, 0u);
    // Requiring some valid and some invalid centroids shows the flag separates ions from noise
    // instead of passing or failing all of them.
    EXPECT_LT(valid, static_cast<size_t>(list->Count()));
    // A window around the strongest ion finds it, as LossHunter's m/z +/- width / 2.
    const double mz = list->Value(strongest, centroid_value::kMz).ToDouble();
    // The strongest centroid is the highest in the whole list, so a ±0.01 window around its m/z
    // must return it.
    EXPECT_EQ(list->MostIntenseInRange(mz - 0.01, mz + 0.01), strongest);
  }
}

}  // namespace
}  // namespace velmora
