#pragma once
// Object model of the host's processing components: centroids of spectra (peak
// finder and the XY math library's Centroider) and peaks of chromatograms.
//
// Index bases: centroids and chromatographic peaks are numbered from 1, as are the
// points of the data objects they refer to. Units: spectrum x in m/z, chromatogram
// x in minutes; heights in the data's own intensity units, areas as PeakList and
// CentroidList state. Failures raise
// velmora::Error: 9 for an index outside 1..Count, 5 for an invalid argument (an
// unknown value kind or finder kind), 91 for a missing data object, 438 when a data
// object cannot have its points replaced.

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/framework/object.h"
#include "velmora/framework/variant.h"

namespace velmora {

class SpectrumData;  // framework/host/explore.h

// ---------------------------------------------------------------------------
// Spectrum centroids

// The value kinds of CentroidList::Value.
namespace centroid_value {
inline constexpr int32_t kMz = 0;             // centroid m/z (double)
inline constexpr int32_t kHeight = 1;         // apex intensity (double)
inline constexpr int32_t kResolution = 2;     // m/z / FWHM (double; 0 when no FWHM)
inline constexpr int32_t kArea = 3;           // intensity x m/z over the raw points (double)
inline constexpr int32_t kFwhm = 4;           // full width at half height, m/z (double)
inline constexpr int32_t kFirstPoint = 5;     // first raw point of the peak (int32, 1-based)
inline constexpr int32_t kLastPoint = 6;      // last raw point of the peak (int32, 1-based)
inline constexpr int32_t kSignalToNoise = 7;  // height / noise of the spectrum (double)
inline constexpr int32_t kValidPeak = 8;      // S/N >= 3 and not a shoulder (bool)
}  // namespace centroid_value

// The centroids of one spectrum, by ascending m/z. Of centroided input only m/z,
// height (= area) and the point are known: FWHM and resolution are 0 there.
class CentroidList : public virtual Object {
 public:
  static constexpr const char* kComponentName = "CentroidList";
  virtual int32_t Count() = 0;
  // Value of kind 0..8 (centroid_value) of centroid 1..Count; 9 for another index,
  // 5 for another kind. Kinds 5 and 6 are Int32, kind 8 Bool, the others Double.
  virtual Variant Value(int32_t index, int32_t kind) = 0;
  // The raw points [first, last] (1-based, inclusive) the centroid was made from;
  // for centroided input both are the centroid's own point.
  virtual void GetRawPointRange(int32_t index, int32_t& first, int32_t& last) = 0;
  // The most intense centroid with low <= m/z <= high; 0 when there is none (the
  // host's contract). On equal heights the first wins.
  virtual int32_t MostIntenseInRange(double low, double high) = 0;
};

// Finds the centroids of spectra of one data file and sample.
class PeakFinder : public virtual Object {
 public:
  static constexpr const char* kComponentName = "PeakFinder";
  // `finderKind` 1: profile spectra are centroided (each local maximum with the
  //   points down to the minima on either side), centroided spectra (CentroidFlag 1)
  //   give one centroid per point with a positive intensity. Other kinds raise 5.
  // `thresholdMode` 0: every centroid is kept; 1: only centroids whose height is
  //   above `threshold` (counts).
  // `minimumSignalToNoise`: centroids below it are dropped; 0 keeps all.
  // `settings`: the text CreateFinder gave (or empty text for the defaults).
  virtual Ref<CentroidList> FindCentroids(int32_t finderKind, const Ref<SpectrumData>& spectrum,
                                          int32_t thresholdMode, double threshold,
                                          double minimumSignalToNoise,
                                          const std::string& settings) = 0;
  // The same without a signal-to-noise limit (as LossHunter calls it).
  Ref<CentroidList> FindCentroids(int32_t finderKind, const Ref<SpectrumData>& spectrum,
                                  int32_t thresholdMode, double threshold,
                                  const std::string& settings) {
    return FindCentroids(finderKind, spectrum, thresholdMode, threshold, 0.0, settings);
  }
};

class PeakFinderFactory : public virtual Object {
 public:
  static constexpr const char* kComponentName = "PeakFinderFactory";
  // A finder for the spectra of `sample` (1-based) of `dataFile`. `settings` receives
  // a text describing the finder's settings, to be handed back to FindCentroids.
  // The file is not opened here: the spectra handed to the finder carry their data.
  // Raises 5 for a finder kind other than 1.
  virtual Ref<PeakFinder> CreateFinder(const std::string& dataFile, int32_t sample,
                                       int32_t finderKind, std::string& settings) = 0;
};

// Options of the Centroider (its companion class).
class CentroidOptions : public virtual Object {
 public:
  static constexpr const char* kComponentName = "CentroidOptions";
  // The centroid m/z is the intensity-weighted mean of the peak's points at or above
  // this percentage of its apex (1..100, default 50).
  virtual double HeightPercent() = 0;
  virtual void HeightPercent(double percent) = 0;
  // Centroids closer than this (m/z) are merged into one (default 0: none).
  virtual double MergeDistance() = 0;
  virtual void MergeDistance(double distance) = 0;
};

// Data objects whose points can be replaced as a whole. The host's data objects
// offer it; the Centroider needs it to put centroids in place of profile points.
class ReplaceablePoints : public virtual Object {
 public:
  virtual void ReplacePoints(std::vector<double> x, std::vector<double> y) = 0;
};

// The XY math library's centroider ("Curvetta.Centroider").
class Centroider : public virtual Object {
 public:
  static constexpr const char* kComponentName = "Centroider";
  // Replaces the points of a profile spectrum by its centroids (m/z, apex height)
  // and sets its CentroidFlag to 1. Options may be nothing (the defaults). A data
  // object that is not a spectrum (a chromatogram) or that is already centroided is
  // left as it is. Returns the number of points afterwards.
  virtual int32_t CentroidSpectrum(const Ref<SpectrumData>& spectrum,
                                   const Ref<CentroidOptions>& options) = 0;
};

// ---------------------------------------------------------------------------
// Chromatographic peaks

// The host's peak-finding settings, read from its settings store (per-user
// application settings "Velmora", section "Peak Finding"), each with a documented
// default. The `current` argument: true reads the user's setting, false the default.
//   UseEstimatedThresholds  estimate the two thresholds from each chromatogram (True)
//   Threshold1   noise level, counts per second: a peak's apex must rise above it (default 1000)
//   Threshold2   minimum height of a peak above its baseline, cps (default 500)
//   Setting0     smoothing width in points, odd; 1 or less: none (default 5)
//   Setting1     minimum width of a peak at its base, minutes (default 0)
//   Setting2     minimum number of points in a peak (default 3)
//   Setting3     baseline return: a peak side ends where the signal comes within this
//                fraction of the apex height of the baseline (default 0.001)
//   Setting4     minimum area, counts (default 0)
//   Setting5     maximum width at the base, minutes; 0 unlimited (default 0)
class PeakParameters : public virtual Object {
 public:
  static constexpr const char* kComponentName = "PeakParameters";
  virtual bool UseEstimatedThresholds() = 0;
  virtual void UseEstimatedThresholds(bool use) = 0;
  virtual double Threshold1(bool current) = 0;
  virtual void Threshold1(bool current, double value) = 0;
  virtual double Threshold2(bool current) = 0;
  virtual void Threshold2(bool current, double value) = 0;
  virtual int16_t Setting0(bool current) = 0;
  virtual void Setting0(bool current, int16_t value) = 0;
  virtual double Setting1() = 0;
  virtual double Setting2() = 0;
  virtual double Setting3() = 0;
  virtual double Setting4() = 0;
  virtual double Setting5() = 0;
  // Writes the five settings (stored at once in the host's settings).
  virtual void SetSettings(double setting1, double setting2, double setting3, double setting4,
                           double setting5) = 0;
};

// Baseline codes of PeakList::GetBaselineType.
namespace baseline_type {
inline constexpr int16_t kBaseToBase = 0;  // the peak returns to the baseline on both sides
inline constexpr int16_t kValley = 5;      // split from a neighbour by a drop at the valley
}  // namespace baseline_type

// Peaks of one chromatogram in time order, numbered from 1. Times in minutes; height
// above the baseline in the chromatogram's intensity (counts per second); area above
// the baseline in counts (intensity x seconds, the chromatogram's x being minutes).
// The `timeUnits` arguments of GetPeakTime and GetPeakBounds are accepted for the
// host's contract and do not change the unit (always minutes).
class PeakList : public virtual Object {
 public:
  static constexpr const char* kComponentName = "PeakList";
  virtual int32_t Count() = 0;
  virtual double GetPeakTime(int32_t index, int32_t timeUnits) = 0;
  virtual void GetPeakBounds(int32_t index, int32_t timeUnits, double& startTime, double& endTime) = 0;
  virtual double GetPeakArea(int32_t index) = 0;
  virtual double GetPeakHeight(int32_t index) = 0;
  virtual int16_t GetBaselineType(int32_t index) = 0;
  // The points (1-based) of the start, apex and end of a peak.
  virtual void GetPeakPoints(int32_t index, int32_t& startPoint, int32_t& apexPoint, int32_t& endPoint) = 0;
};

class ThresholdDefaults : public virtual Object {
 public:
  static constexpr const char* kComponentName = "ThresholdDefaults";
  // The two thresholds for a chromatogram, from its noise: threshold1 = baseline
  // level + 3 sigma, threshold2 = 3 sigma (sigma from the point-to-point scatter).
  // An empty chromatogram gives the default thresholds of PeakParameters.
  virtual void EstimateThresholds(const Ref<SpectrumData>& chromatogram, double& threshold1,
                                  double& threshold2) = 0;
  // The peaks of a chromatogram (see PeakParameters for the meaning of the values).
  // `minimumRelativeHeight` drops peaks below this percentage of the highest peak;
  // `valleyRatio` (0..1) decides when two maxima are two peaks: the valley between
  // them must lie below valleyRatio x the lower apex (both above the baseline), else
  // the lower is taken as a shoulder of the higher; 1 splits at every valley.
  // Returns nothing when no peak is found (also for fewer than 3 points).
  virtual Ref<PeakList> FindPeaks(const Ref<SpectrumData>& chromatogram, int16_t smoothingPoints,
                                  double threshold1, double threshold2, double minimumWidth,
                                  double minimumPoints, double baselineReturn, double minimumArea,
                                  double maximumWidth, double minimumRelativeHeight,
                                  double valleyRatio) = 0;
};

}  // namespace velmora
