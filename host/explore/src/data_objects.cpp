/*
 * Implements the Explore data objects' members that read or combine points. Series queries and
 * arithmetic go to the held PointSeries, and the source members record a file path with sample,
 * period and experiment indices. The chromatogram and spectrum setters fill points and titles from
 * the data file through the data_sources helpers. Each setter opens and checks the sample and
 * experiments, and reads the points, before it assigns any field, so a bad index raises and leaves
 * the object as it was. Data objects of other classes are turned into a PointSeries by reading
 * them point by point.
 */
#include "velmora/host/explore/data_objects.h"

#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/data.h"
#include "velmora/framework/numbers.h"
#include "velmora/host/explore/data_sources.h"

namespace velmora::host {

// Our own series objects hand over their PointSeries as a value. Any other SpectrumData is read
// through its 1-based XValue/YValue accessors, from 1 to PointCount.
PointSeries PointsOf(SpectrumData& data) {
  if (auto* ours = dynamic_cast<SeriesObject*>(&data)) return ours->points();
  PointSeries points;
  const int32_t n = data.PointCount();
  for (int32_t i = 1; i <= n; ++i) points.Append(data.XValue(i), data.YValue(i));
  return points;
}

// When no point lies in the range, both indices come back as 0, the object model's "none".
void SeriesObject::FindMinMaxInRange(double x1, double x2, int32_t& minIndex, int32_t& maxIndex) {
  auto found = points_.FindMinMaxInRange(x1, x2);
  minIndex = found ? found->min_index : 0;
  maxIndex = found ? found->max_index : 0;
}

// An empty series reports 0 for both low and high.
void SeriesObject::YRange(double& low, double& high) {
  auto range = points_.YRange();
  low = range ? range->low : 0.0;
  high = range ? range->high : 0.0;
}

void SeriesObject::AddData(const Ref<SpectrumData>& other, double tolerance) {
  points_.Add(PointsOf(*other), tolerance);
}

// Mode 1 clips results at zero and mode 0 does not. Any other mode raises InvalidCall.
void SeriesObject::SubtractData(const Ref<SpectrumData>& other, double tolerance, int16_t mode) {
  if (mode != 0 && mode != 1) throw Error::InvalidCall();
  points_.Subtract(PointsOf(*other), tolerance, mode == 1);
}

// Copies the points, titles and centroid flag but not the source indices, which AssignSource
// carries separately.
void SeriesObject::AssignSeries(SeriesObject& from) {
  points_ = from.points_;
  title_ = from.title_;
  x_title_ = from.x_title_;
  y_title_ = from.y_title_;
  centroid_flag_ = from.centroid_flag_;
}

Ref<velmora::SampleInfo> SourceObject::SampleInfo() {
  if (path_.empty()) throw Error::ObjectNotSet();
  return New<DataFileAccess>()->OpenSample(path_, sample_);
}

// OpenSampleRef raises 9 for a bad sample before the period is checked. The count is the same for
// period 0 and -1.
int32_t SourceObject::ExperimentCount(int32_t period) {
  auto sample = OpenSampleRef(path_, sample_);
  if (period != 0 && period != -1) throw Error::SubscriptOutOfRange();
  return static_cast<int32_t>(sample.Get().Experiments().size());
}

void SourceObject::AssignSource(DataSource& from) {
  path_ = from.VdatFileName();
  sample_ = from.SampleIndex();
  period_ = from.PeriodIndex();
  experiment_ = from.ExperimentIndex();
}

// ---------------------------------------------------------------------------

std::string XicTitle(const std::string& scan_title, double start_mass, double end_mass,
                     const std::string& source_title) {
  // Masses print with three decimals: XicTitle("+MS", 100, 200.5, src) gives "XIC of +MS: 100.000
  // to 200.500 Da from src".
  return "XIC of " + scan_title + ": " + Format(start_mass, "0.000") + " to " +
         Format(end_mass, "0.000") + " Da from " + source_title;
}

void ChromatogramObject::SetToTIC(int32_t sample, int32_t period, int32_t experiment) {
  auto ref = OpenSampleRef(path_, sample);
  const auto experiments = ExperimentsOf(ref, period, experiment);
  points_ = TicOf(ref, experiments);
  sample_ = sample;
  period_ = period;
  experiment_ = experiment;
  // The type records the kind of chromatogram: 0 TIC, 1 XIC, 2 ADC.
  type_ = 0;
  title_ = "TIC from " + SourceTitle(ref);
  x_title_ = kTimeAxisTitle;
  centroid_flag_ = 0;
}

void ChromatogramObject::SetToXIC(int32_t sample, int32_t period, int32_t experiment,
                                  double startMass, double endMass) {
  auto ref = OpenSampleRef(path_, sample);
  const auto experiments = ExperimentsOf(ref, period, experiment);
  SetXicResult(sample, period, experiment, startMass, endMass,
               XicOf(ref, experiments, startMass, endMass), SourceTitle(ref),
               ScanTitle(ref, experiments));
}

// Stores an XIC whose points were already extracted, setting the same fields and titles as
// SetToXIC.
void ChromatogramObject::SetXicResult(int32_t sample, int32_t period, int32_t experiment,
                                      double startMass, double endMass, PointSeries points,
                                      const std::string& source_title,
                                      const std::string& scan_title) {
  points_ = std::move(points);
  sample_ = sample;
  period_ = period;
  experiment_ = experiment;
  type_ = 1;
  title_ = XicTitle(scan_title, startMass, endMass, source_title);
  x_title_ = kTimeAxisTitle;
  centroid_flag_ = 0;
}

void ChromatogramObject::SetToRangeXIC(int32_t sample, int32_t period, int32_t experiment,
                                       int32_t rangeNumber) {
  auto ref = OpenSampleRef(path_, sample);
  const auto experiments = ExperimentsOf(ref, period, experiment);
  // A range XIC needs exactly one experiment, so experiment -1 on a multi-experiment sample raises
  // InvalidCall.
  if (experiments.size() != 1) throw Error::InvalidCall();
  const auto& ranges = ref.Get().Experiments()[experiments.front()].mass_ranges;
  if (rangeNumber < 1 || static_cast<size_t>(rangeNumber) > ranges.size()) {
    throw Error::SubscriptOutOfRange();
  }
  const auto& range = ranges[static_cast<size_t>(rangeNumber - 1)];
  // Passes the caller's experiment index, not the resolved one, so the stored experiment_ keeps
  // the caller's form.
  SetToXIC(sample, period, experiment, range.low, range.high);
}

// The channel is 0-based. The PointSeries constructor raises 5 if the channel's time and value
// lists differ in length.
void ChromatogramObject::SetToADC(int32_t sample, int32_t period, int32_t channel) {
  auto ref = OpenSampleRef(path_, sample);
  if (period != 0 && period != -1) throw Error::SubscriptOutOfRange();
  const auto& channels = ref.Get().AdcChannels();
  if (channel < 0 || static_cast<size_t>(channel) >= channels.size()) {
    throw Error::SubscriptOutOfRange();
  }
  const auto& adc = channels[static_cast<size_t>(channel)];
  points_ = PointSeries(adc.time_minutes, adc.value);
  sample_ = sample;
  period_ = period;
  // ADC traces belong to no experiment, so the experiment index is stored as -1.
  experiment_ = -1;
  type_ = 2;
  title_ = "ADC " + adc.name + " from " + SourceTitle(ref);
  x_title_ = kTimeAxisTitle;
  centroid_flag_ = 0;
}

void ChromatogramObject::AssignData(const Ref<SpectrumData>& data) {
  SpectrumData& from = *data;
  // Assigning an object to itself returns at once and leaves it unchanged.
  if (&from == static_cast<SpectrumData*>(this)) return;
  if (auto* series = dynamic_cast<SeriesObject*>(&from)) {
    AssignSeries(*series);
  } else {
    points_ = PointsOf(from);
    title_ = from.DataTitle();
    centroid_flag_ = from.CentroidFlag();
  }
  // Source indices are copied only from a DataSource and the type only from another chromatogram.
  // Otherwise the object keeps its own.
  if (auto* source = dynamic_cast<DataSource*>(&from)) AssignSource(*source);
  if (auto* chromatogram = dynamic_cast<ChromatogramObject*>(&from)) type_ = chromatogram->type_;
}

Ref<SpectrumData> ChromatogramObject::Clone() { return MakeRef<ChromatogramObject>(*this); }

// ---------------------------------------------------------------------------

void SpectrumObject::SelectSpectrum(int32_t sample, int32_t period, int32_t experiment,
                                    float startSeconds, float endSeconds) {
  auto ref = OpenSampleRef(path_, sample);
  const auto experiments = ExperimentsOf(ref, period, experiment);
  // A spectrum is selected from exactly one experiment, as with range XICs.
  if (experiments.size() != 1) throw Error::InvalidCall();
  auto selected = SelectSpectrumOf(ref, experiments.front(), startSeconds, endSeconds);
  points_ = std::move(selected.points);
  sample_ = sample;
  period_ = period;
  experiment_ = experiment;
  centroid_flag_ = selected.centroided ? 1 : 0;
  x_title_ = kMassAxisTitle;
  // With no scans found, the title shows the requested start converted to minutes (90 s gives
  // "1.500 min"). One scan, or equal first and last times, shows a single time. Otherwise it shows
  // "first to last min".
  std::string when;
  if (selected.scans == 0) {
    when = Format(startSeconds / 60.0, "0.000") + " min";
  } else if (selected.scans == 1 || selected.first_minutes == selected.last_minutes) {
    when = Format(selected.first_minutes, "0.000") + " min";
  } else {
    when = Format(selected.first_minutes, "0.000") + " to " + Format(selected.last_minutes, "0.000") +
           " min";
  }
  title_ = ScanTitle(ref, experiments) + " (" + when + ") from " + SourceTitle(ref);
}

Ref<SpectrumData> SpectrumObject::Clone() { return MakeRef<SpectrumObject>(*this); }

Ref<SpectrumData> PointListObject::Clone() { return MakeRef<PointListObject>(*this); }

}  // namespace velmora::host
