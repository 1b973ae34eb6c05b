#pragma once
// The host's data objects: chromatograms, spectra and plain point lists.
//
// Each is a PointSeries plus its titles and, for data of a file, its source. The
// Explore workspace shows these very objects in traces; scripts change them in place.

#include <string>

#include "velmora/framework/host/explore.h"
#include "velmora/framework/host/processing.h"
#include "velmora/host/explore/point_series.h"

namespace velmora::host {

inline constexpr const char* kTimeAxisTitle = "Time, min";
inline constexpr const char* kMassAxisTitle = "m/z, Da";
inline constexpr const char* kIntensityAxisTitle = "Intensity, cps";

// SpectrumData over a PointSeries. Its points can also be replaced as a whole, which
// the Centroider needs to put a profile spectrum's centroids in its place.
class SeriesObject : public virtual SpectrumData, public virtual ReplaceablePoints {
 public:
  // Raises 5 when the lengths differ.
  void ReplacePoints(std::vector<double> x, std::vector<double> y) override {
    points_ = PointSeries(std::move(x), std::move(y));
  }
  PointSeries& points() noexcept { return points_; }
  const PointSeries& points() const noexcept { return points_; }
  void SetPoints(PointSeries points) { points_ = std::move(points); }

  int32_t PointCount() override { return points_.Count(); }
  double XValue(int32_t index) override { return points_.X(index); }
  double YValue(int32_t index) override { return points_.Y(index); }
  void SetYValue(int32_t index, double y) override { points_.SetY(index, y); }
  void AddPoint(double x, double y) override { points_.Append(x, y); }
  int32_t XToIndex(double x, int16_t mode) override { return points_.XToIndex(x, mode); }
  void FindMinMaxInRange(double x1, double x2, int32_t& minIndex, int32_t& maxIndex) override;
  void YRange(double& low, double& high) override;
  Ref<SpectrumData> CopyData() override { return Clone(); }
  Ref<SpectrumData> Copy() override { return Clone(); }
  void AddData(const Ref<SpectrumData>& other, double tolerance) override;
  void SubtractData(const Ref<SpectrumData>& other, double tolerance, int16_t mode) override;
  void SortPoints(int16_t key, bool ascending) override { points_.Sort(key, ascending); }
  std::string DataTitle() override { return title_; }
  void DataTitle(const std::string& title) override { title_ = title; }
  std::string XAxisTitle() override { return x_title_; }
  void XAxisTitle(const std::string& title) override { x_title_ = title; }
  std::string YAxisTitle() override { return y_title_; }
  void YAxisTitle(const std::string& title) override { y_title_ = title; }
  int16_t CentroidFlag() override { return centroid_flag_; }
  void CentroidFlag(int16_t flag) override { centroid_flag_ = flag; }

  // True for chromatograms (x in minutes), false for spectra and point lists.
  virtual bool IsChromatogram() const noexcept { return false; }

 protected:
  explicit SeriesObject(std::string x_title) : x_title_(std::move(x_title)) {}
  virtual Ref<SpectrumData> Clone() = 0;
  // Copies points, titles and centroid flag (the value of the data, not its source).
  void AssignSeries(SeriesObject& from);

  PointSeries points_;
  std::string title_;
  std::string x_title_;
  std::string y_title_ = kIntensityAxisTitle;
  int16_t centroid_flag_ = 0;
};

// The points of any SpectrumData, ours or a script's own implementation.
PointSeries PointsOf(SpectrumData& data);

// DataSource: file, sample, period, experiment.
class SourceObject : public virtual DataSource {
 public:
  std::string VdatFileName() override { return path_; }
  void VdatFileName(const std::string& path) override { path_ = path; }
  int32_t SampleIndex() override { return sample_; }
  void SampleIndex(int32_t sample) override { sample_ = sample; }
  int32_t PeriodIndex() override { return period_; }
  void PeriodIndex(int32_t period) override { period_ = period; }
  int32_t ExperimentIndex() override { return experiment_; }
  void ExperimentIndex(int32_t experiment) override { experiment_ = experiment; }
  Ref<velmora::SampleInfo> SampleInfo() override;
  int32_t ExperimentCount(int32_t period) override;

  void AssignSource(DataSource& from);

 protected:
  std::string path_;
  int32_t sample_ = 1;
  int32_t period_ = 0;
  int32_t experiment_ = 0;
};

class ChromatogramObject final : public ChromatogramData, public SeriesObject, public SourceObject {
 public:
  ChromatogramObject() : SeriesObject(kTimeAxisTitle) {}

  void SetToTIC(int32_t sample, int32_t period, int32_t experiment) override;
  void SetToXIC(int32_t sample, int32_t period, int32_t experiment, double startMass,
                double endMass) override;
  void SetToRangeXIC(int32_t sample, int32_t period, int32_t experiment, int32_t rangeNumber) override;
  void SetToADC(int32_t sample, int32_t period, int32_t channel) override;
  void AssignData(const Ref<SpectrumData>& data) override;
  int32_t ChromatogramType() override { return type_; }
  void ChromatogramType(int32_t type) override { type_ = type; }
  bool IsChromatogram() const noexcept override { return true; }

  // Used by the fast XIC server, which computes the points itself.
  void SetXicResult(int32_t sample, int32_t period, int32_t experiment, double startMass,
                    double endMass, PointSeries points, const std::string& source_title,
                    const std::string& scan_title);

 protected:
  Ref<SpectrumData> Clone() override;

 private:
  int32_t type_ = 3;
};

class SpectrumObject final : public MassSpectrum, public SeriesObject, public SourceObject {
 public:
  SpectrumObject() : SeriesObject(kMassAxisTitle) {}
  void SelectSpectrum(int32_t sample, int32_t period, int32_t experiment, float startSeconds,
                      float endSeconds) override;

 protected:
  Ref<SpectrumData> Clone() override;
};

// A plain point list ("SpectrumData" created new): no source, x of any meaning.
class PointListObject final : public SeriesObject {
 public:
  PointListObject() : SeriesObject({}) {}

 protected:
  Ref<SpectrumData> Clone() override;
};

// The "XIC of SCAN: START to END Da from ..." title.
std::string XicTitle(const std::string& scan_title, double start_mass, double end_mass,
                     const std::string& source_title);

}  // namespace velmora::host
