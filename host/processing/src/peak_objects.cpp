// The object model of chromatographic peaks: PeakParameters, ThresholdDefaults and
// the PeakList they produce.

#include "velmora/framework/components.h"
#include "velmora/framework/host/processing.h"
#include "velmora/host/processing/peak_settings.h"
#include "velmora/host/processing/series_access.h"

namespace velmora::processing {

namespace {

// Every getter reads the stored settings afresh through CurrentPeakSettings and every setter saves
// them at once, so nothing is cached between calls.
class PeakParametersObject : public PeakParameters {
 public:
  bool UseEstimatedThresholds() override { return CurrentPeakSettings().useEstimatedThresholds; }
  void UseEstimatedThresholds(bool use) override {
    Change([&](PeakSettings& s) { s.useEstimatedThresholds = use; });
  }
  // With current false, the threshold and Setting0 getters return the default-constructed value,
  // not the stored one, and the matching setters do nothing, so defaults cannot be overwritten
  // here.
  double Threshold1(bool current) override { return Pick(current).threshold1; }
  void Threshold1(bool current, double value) override {
    if (current) Change([&](PeakSettings& s) { s.threshold1 = value; });
  }
  double Threshold2(bool current) override { return Pick(current).threshold2; }
  void Threshold2(bool current, double value) override {
    if (current) Change([&](PeakSettings& s) { s.threshold2 = value; });
  }
  // The stored int is narrowed to int16_t for the interface.
  int16_t Setting0(bool current) override { return static_cast<int16_t>(Pick(current).setting0); }
  void Setting0(bool current, int16_t value) override {
    if (current) Change([&](PeakSettings& s) { s.setting0 = value; });
  }
  double Setting1() override { return CurrentPeakSettings().setting1; }
  double Setting2() override { return CurrentPeakSettings().setting2; }
  double Setting3() override { return CurrentPeakSettings().setting3; }
  double Setting4() override { return CurrentPeakSettings().setting4; }
  double Setting5() override { return CurrentPeakSettings().setting5; }
  // All five fields change in one read-modify-write, so there is one load and one save rather than
  // five of each.
  void SetSettings(double setting1, double setting2, double setting3, double setting4, double setting5) override {
    Change([&](PeakSettings& s) {
      s.setting1 = setting1;
      s.setting2 = setting2;
      s.setting3 = setting3;
      s.setting4 = setting4;
      s.setting5 = setting5;
    });
  }

 private:
  static PeakSettings Pick(bool current) { return current ? CurrentPeakSettings() : PeakSettings{}; }
  template <class F>
  static void Change(F change) {
    PeakSettings s = CurrentPeakSettings();
    change(s);
    SavePeakSettings(s);
  }
};

// Owns the found peaks and exposes them with 1-based indices; the unnamed int32_t second arguments
// of the time getters are ignored.
class PeakListObject : public PeakList {
 public:
  explicit PeakListObject(std::vector<ChromatographicPeak> peaks) : peaks_(std::move(peaks)) {}
  int32_t Count() override { return static_cast<int32_t>(peaks_.size()); }
  double GetPeakTime(int32_t index, int32_t) override { return At(index).apexTime; }
  void GetPeakBounds(int32_t index, int32_t, double& startTime, double& endTime) override {
    startTime = At(index).startTime;
    endTime = At(index).endTime;
  }
  double GetPeakArea(int32_t index) override { return At(index).area; }
  double GetPeakHeight(int32_t index) override { return At(index).height; }
  int16_t GetBaselineType(int32_t index) override { return At(index).baselineType; }
  // Stored points are 0-based; adding 1 makes them 1-based like the peak index, so a peak that
  // starts on the first point reports startPoint 1.
  void GetPeakPoints(int32_t index, int32_t& startPoint, int32_t& apexPoint, int32_t& endPoint) override {
    const auto& p = At(index);
    startPoint = static_cast<int32_t>(p.start + 1);
    apexPoint = static_cast<int32_t>(p.apex + 1);
    endPoint = static_cast<int32_t>(p.end + 1);
  }

 private:
  // Valid indices run from 1 to Count(): index 1 reads peaks_[0], and both 0 and Count()+1 throw
  // SubscriptOutOfRange.
  const ChromatographicPeak& At(int32_t index) const {
    if (index < 1 || static_cast<std::size_t>(index) > peaks_.size()) throw Error::SubscriptOutOfRange();
    return peaks_[static_cast<std::size_t>(index - 1)];
  }
  std::vector<ChromatographicPeak> peaks_;
};

class ThresholdDefaultsObject : public ThresholdDefaults {
 public:
  // When no estimate can be made, as for an empty chromatogram, both outputs get the
  // default-constructed PeakSettings thresholds instead of being left unchanged.
  void EstimateThresholds(const Ref<SpectrumData>& chromatogram, double& threshold1, double& threshold2) override {
    if (const auto t = processing::EstimateThresholds(ReadSeries(chromatogram))) {
      threshold1 = t->noiseLevel;
      threshold2 = t->minimumHeight;
      return;
    }
    const PeakSettings defaults;
    threshold1 = defaults.threshold1;
    threshold2 = defaults.threshold2;
  }

  Ref<PeakList> FindPeaks(const Ref<SpectrumData>& chromatogram, int16_t smoothingPoints, double threshold1,
                          double threshold2, double minimumWidth, double minimumPoints, double baselineReturn,
                          double minimumArea, double maximumWidth, double minimumRelativeHeight,
                          double valleyRatio) override {
    // threshold1 becomes the noise level and threshold2 the minimum height, the same mapping
    // HostPeakSearch uses for the stored thresholds.
    PeakSearch search;
    search.smoothingPoints = smoothingPoints;
    search.noiseLevel = threshold1;
    search.minimumHeight = threshold2;
    search.minimumWidth = minimumWidth;
    search.minimumPoints = minimumPoints;
    search.baselineReturn = baselineReturn;
    search.minimumArea = minimumArea;
    search.maximumWidth = maximumWidth;
    search.minimumRelativeHeight = minimumRelativeHeight;
    search.valleyRatio = valleyRatio;
    auto peaks = FindChromatographicPeaks(ReadSeries(chromatogram), search);
    // A search that finds no peaks gives a default-constructed Ref, not a list with Count 0.
    if (peaks.empty()) return {};
    return MakeRef<PeakListObject>(std::move(peaks));
  }
};

}  // namespace

void RegisterPeakComponents() {
  // The PeakList factory makes a list of no peaks, so a PeakList created by name has Count 0 and
  // every indexed call on it throws.
  Components::Register(PeakParameters::kComponentName, [] { return std::make_shared<PeakParametersObject>(); });
  Components::Register(ThresholdDefaults::kComponentName, [] { return std::make_shared<ThresholdDefaultsObject>(); });
  Components::Register(PeakList::kComponentName,
                       [] { return std::make_shared<PeakListObject>(std::vector<ChromatographicPeak>{}); });
}

}  // namespace velmora::processing
