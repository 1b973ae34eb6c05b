// The object model of spectrum centroids: PeakFinderFactory, PeakFinder,
// CentroidList, and the XY math library's Centroider with its CentroidOptions.

#include <algorithm>

#include "velmora/framework/components.h"
#include "velmora/framework/host/processing.h"
#include "velmora/host/processing/centroiding.h"
#include "velmora/host/processing/series_access.h"

namespace velmora::processing {

// Exposes profile centroiding through component objects. ReadSeries copies a spectrum's 1-based
// points into a Series, and a count of zero or less gives an empty series. PeakFinderObject
// centroids that series and filters the result into a CentroidListObject. CentroiderObject instead
// rewrites a profile spectrum in place, with one point per centroid. Positions leave the list
// 1-based, while centroids store 0-based point indices, and RegisterCentroidComponents binds each
// component name to a creator.
Series ReadSeries(const Ref<SpectrumData>& data) {
  SpectrumData& d = *data;
  const int32_t n = d.PointCount();
  Series s;
  s.x.reserve(static_cast<std::size_t>(std::max(n, 0)));
  s.y.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int32_t i = 1; i <= n; ++i) {
    s.x.push_back(d.XValue(i));
    s.y.push_back(d.YValue(i));
  }
  return s;
}

namespace {

// Owns its centroids; indexes passed in and out are 1-based, so index 1 reads centroids_[0].
class CentroidListObject : public CentroidList {
 public:
  explicit CentroidListObject(std::vector<Centroid> centroids) : centroids_(std::move(centroids)) {}

  int32_t Count() override { return static_cast<int32_t>(centroids_.size()); }

  Variant Value(int32_t index, int32_t kind) override {
    const Centroid& c = At(index);
    switch (kind) {
      case centroid_value::kMz: return c.mz;
      case centroid_value::kHeight: return c.height;
      case centroid_value::kResolution: return c.Resolution();
      case centroid_value::kArea: return c.area;
      case centroid_value::kFwhm: return c.fwhm;
      // Stored point indices are 0-based, so a centroid starting on the first raw point reports 1.
      case centroid_value::kFirstPoint: return static_cast<int32_t>(c.first + 1);
      case centroid_value::kLastPoint: return static_cast<int32_t>(c.last + 1);
      case centroid_value::kSignalToNoise: return c.signalToNoise;
      case centroid_value::kValidPeak: return c.Valid();
      default: throw Error::InvalidCall();
    }
  }

  void GetRawPointRange(int32_t index, int32_t& first, int32_t& last) override {
    const Centroid& c = At(index);
    first = static_cast<int32_t>(c.first + 1);
    last = static_cast<int32_t>(c.last + 1);
  }

  // Returns the 1-based index of the highest centroid whose m/z lies in [low, high], bounds
  // included, or 0 when none does; only a strictly greater height replaces the current best, so on
  // equal heights the earlier centroid stays.
  int32_t MostIntenseInRange(double low, double high) override {
    int32_t best = 0;
    for (std::size_t i = 0; i < centroids_.size(); ++i) {
      const Centroid& c = centroids_[i];
      if (c.mz < low || c.mz > high) continue;
      if (best == 0 || c.height > centroids_[static_cast<std::size_t>(best - 1)].height) {
        best = static_cast<int32_t>(i + 1);
      }
    }
    return best;
  }

 private:
  const Centroid& At(int32_t index) const {
    // Rejects 0, negatives and anything past Count, so an empty list throws for every index.
    if (index < 1 || static_cast<std::size_t>(index) > centroids_.size()) throw Error::SubscriptOutOfRange();
    return centroids_[static_cast<std::size_t>(index - 1)];
  }
  std::vector<Centroid> centroids_;
};

constexpr int32_t kCentroidFinder = 1;

// Describes a default CentroidSettings, not any options object: with heightPercent 75 the text
// would say the top 25 %.
std::string FinderSettingsText() {
  const CentroidSettings d;
  return "Centroid finder 1: profile smoothed over " + std::to_string(d.smoothingPoints) +
         " points, centroid on the top " + std::to_string(static_cast<int>(100 - d.heightPercent)) + " %";
}

class PeakFinderObject : public PeakFinder {
 public:
  using PeakFinder::FindCentroids;
  Ref<CentroidList> FindCentroids(int32_t finderKind, const Ref<SpectrumData>& spectrum, int32_t thresholdMode,
                                  double threshold, double minimumSignalToNoise,
                                  const std::string& /*settings: the finder has one set of settings*/) override {
    // Mode 0 applies no height threshold and mode 1 keeps only heights above it; any other mode or
    // finder kind is refused.
    if (finderKind != kCentroidFinder || (thresholdMode != 0 && thresholdMode != 1)) throw Error::InvalidCall();
    const Series s = ReadSeries(spectrum);
    // A spectrum flagged as centroided gives one centroid per positive point; a profile is
    // centroided with default settings.
    auto centroids = spectrum->CentroidFlag() == 1 ? CentroidsOfCentroided(s) : CentroidProfile(s);
    std::erase_if(centroids, [&](const Centroid& c) {
      // The negated comparison also drops a NaN height; a minimum signal-to-noise of zero or below
      // turns that test off.
      return (thresholdMode == 1 && !(c.height > threshold)) ||
             (minimumSignalToNoise > 0.0 && c.signalToNoise < minimumSignalToNoise);
    });
    return MakeRef<CentroidListObject>(std::move(centroids));
  }
};

class PeakFinderFactoryObject : public PeakFinderFactory {
 public:
  Ref<PeakFinder> CreateFinder(const std::string& /*dataFile*/, int32_t /*sample*/, int32_t finderKind,
                               std::string& settings) override {
    // The data file and sample are ignored; settings is an output that receives the finder's
    // description.
    if (finderKind != kCentroidFinder) throw Error::InvalidCall();
    settings = FinderSettingsText();
    return MakeRef<PeakFinderObject>();
  }
};

class CentroidOptionsObject : public CentroidOptions {
 public:
  double HeightPercent() override { return settings_.heightPercent; }
  void HeightPercent(double percent) override {
    // The negated form rejects NaN as well; 1 and 100 themselves are accepted.
    if (!(percent >= 1.0 && percent <= 100.0)) throw Error::InvalidCall();
    settings_.heightPercent = percent;
  }
  double MergeDistance() override { return settings_.mergeDistance; }
  void MergeDistance(double distance) override {
    if (!(distance >= 0.0)) throw Error::InvalidCall();
    settings_.mergeDistance = distance;
  }
  const CentroidSettings& settings() const noexcept { return settings_; }

 private:
  CentroidSettings settings_;
};

class CentroiderObject : public Centroider {
 public:
  int32_t CentroidSpectrum(const Ref<SpectrumData>& spectrum, const Ref<CentroidOptions>& options) override {
    SpectrumData& data = *spectrum;
    // Chromatograms are handed over too; centroiding their points would destroy
    // them, so only spectra are changed.
    if (!Is<SpectrumKind>(spectrum) || data.CentroidFlag() == 1) return data.PointCount();
    auto* target = dynamic_cast<ReplaceablePoints*>(&data);
    // Rewriting needs the ReplaceablePoints interface, and a spectrum without it is refused rather
    // than left in profile form.
    if (target == nullptr) throw Error::MemberNotFound();
    CentroidSettings settings;
    // A null options object keeps the default settings; only height percent and merge distance
    // come from options.
    if (options) {
      settings.heightPercent = options->HeightPercent();
      settings.mergeDistance = options->MergeDistance();
    }
    const auto centroids = CentroidProfile(ReadSeries(spectrum), settings);
    std::vector<double> x, y;
    for (const auto& c : centroids) {
      x.push_back(c.mz);
      y.push_back(c.height);
    }
    // Each centroid becomes one point, m/z against height, in the order CentroidProfile returned
    // them.
    target->ReplacePoints(std::move(x), std::move(y));
    data.CentroidFlag(1);
    return data.PointCount();
  }
};

}  // namespace

void RegisterCentroidComponents() {
  Components::Register(PeakFinderFactory::kComponentName, [] { return std::make_shared<PeakFinderFactoryObject>(); });
  Components::Register(PeakFinder::kComponentName, [] { return std::make_shared<PeakFinderObject>(); });
  // A list created by name is empty: Count gives 0 and any index throws.
  Components::Register(CentroidList::kComponentName,
                       [] { return std::make_shared<CentroidListObject>(std::vector<Centroid>{}); });
  Components::Register(CentroidOptions::kComponentName, [] { return std::make_shared<CentroidOptionsObject>(); });
  Components::Register(Centroider::kComponentName, [] { return std::make_shared<CentroiderObject>(); });
  // A second component name bound to the same centroider type.
  Components::Register("Curvetta.Centroider", [] { return std::make_shared<CentroiderObject>(); });
}

}  // namespace velmora::processing
