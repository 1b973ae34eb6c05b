#pragma once
// A sample: the scans of one acquisition arranged into experiments and cycles.
//
// Cycles: each survey scan opens a cycle (with several survey experiments, a cycle
// holds one scan of each, in experiment order); the k-th dependent scan after a
// survey scan belongs to dependent experiment k of that survey in that cycle.
// Dependent scans recorded before the first survey scan belong to no cycle and no
// experiment: their survey was not recorded, so no chromatogram may get a point for
// them (a survey chromatogram has exactly one point per survey scan). They stay
// readable spectra of the sample and are copied and exported with it.
// MSn scans (n >= 3) form experiments of their own, counted apart from the MS2
// slots, and each knows its real parent scan. A sample has a single period (0).
//
// All indices here are 0-based (scan, experiment, cycle); the object model layer
// converts where the host's contract counts from 1.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/host/data/experiment.h"
#include "velmora/host/data/spectrum.h"

namespace velmora::data {

// What `CycleValues(sample, period, experiment, cycle)` reports.
struct CycleValues {
  double time_minutes = 0.0;         // the experiment's scan time, else the cycle's
  double precursor_mz = 0.0;         // 0 when the cycle has no scan or no precursor
  double precursor_intensity = 0.0;
  double collision_energy = 0.0;     // eV
  int16_t charge = 0;                // 0 unknown
  friend bool operator==(const CycleValues&, const CycleValues&) = default;
};

// A chromatogram as the data file stores it (the run's TIC, base-peak, SRM and
// detector traces alike), kept so that a copy or an export loses none of them.
struct StoredChromatogram {
  std::string id;
  std::vector<CvTerm> params;              // the chromatogram's own terms (its type first)
  std::optional<double> precursor_mz;      // SRM traces: isolation target of Q1
  std::optional<double> product_mz;        // SRM traces: isolation target of Q3
  std::vector<double> time_minutes;        // ascending
  std::vector<double> intensity;
  // The terms of the value array as the file states them, its unit among them
  // ("intensity array" in "number of detector counts"); empty: an intensity array
  // of unknown unit.
  std::vector<CvTerm> value_terms;
  friend bool operator==(const StoredChromatogram&, const StoredChromatogram&) = default;
};

// A non-MS trace recorded beside the run (mzML chromatograms other than TIC/BPC), or
// attached from a detector-trace file (detector_traces.h).
struct AdcChannel {
  std::string name;
  std::vector<double> time_minutes;  // ascending
  std::vector<double> value;
  std::string unit;                  // the signal's unit ("mAU", "bar"); empty when unknown
  friend bool operator==(const AdcChannel&, const AdcChannel&) = default;
};

class Sample {
 public:
  Sample() = default;
  // Builds experiments and cycles from the scans in acquisition order.
  Sample(std::string name, std::vector<ScanInfo> scans, std::vector<AdcChannel> adc = {},
         std::string acquisition_method_name = {});

  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& AcquisitionMethodName() const noexcept { return method_name_; }
  void SetAcquisitionMethodName(std::string name) { method_name_ = std::move(name); }

  // Scans in acquisition order (the spectrum index of DataFile::ReadSpectrum).
  const std::vector<ScanInfo>& Scans() const noexcept { return scans_; }
  const std::vector<Experiment>& Experiments() const noexcept { return experiments_; }
  const std::vector<AdcChannel>& AdcChannels() const noexcept { return adc_; }
  const std::vector<StoredChromatogram>& Chromatograms() const noexcept { return chromatograms_; }
  void SetChromatograms(std::vector<StoredChromatogram> chromatograms) { chromatograms_ = std::move(chromatograms); }

  size_t CycleCount() const noexcept { return cycle_times_.size(); }
  // Time of each cycle (its first scan), minutes, ascending.
  const std::vector<double>& CycleTimes() const noexcept { return cycle_times_; }

  // The scan of an experiment in a cycle; nothing when the experiment has none there.
  // Raises error 9 when experiment or cycle is out of range.
  std::optional<size_t> ScanIndex(size_t experiment, size_t cycle) const;
  // The experiment and cycle of a scan; nothing for a dependent scan recorded before
  // the first survey scan. Raise std::out_of_range past the last scan.
  std::optional<size_t> ExperimentOfScan(size_t scan) const;
  std::optional<size_t> CycleOfScan(size_t scan) const;
  // Dependent scans recorded before the first survey scan (outside every cycle).
  size_t ScansOutsideCycles() const noexcept { return outside_cycles_; }
  // The scan an MSn scan (n >= 2) was selected from: its survey scan for MS2, its
  // MSn-1 scan for MSn; nothing when the file leaves it unknown.
  std::optional<size_t> ParentScan(size_t scan) const;

  // Raises error 9 out of range. A cycle without a scan gives the cycle's time and zeros.
  CycleValues GetCycleValues(size_t experiment, size_t cycle) const;

  // Total ion current per cycle (one point per cycle, 0 where the experiment has no
  // scan). TotalTic sums all experiments.
  std::vector<double> Tic(size_t experiment) const;
  std::vector<double> TotalTic() const;

  // First and last scan time, minutes; nothing for an empty sample.
  struct Span {
    double first_minutes = 0.0;
    double last_minutes = 0.0;
  };
  std::optional<Span> TimeSpan() const;

 private:
  void Build();
  size_t FindParent(size_t scan, size_t cycle_first_scan, size_t last_survey_scan) const;

  std::string name_;
  std::string method_name_;
  std::vector<ScanInfo> scans_;
  std::vector<AdcChannel> adc_;
  std::vector<StoredChromatogram> chromatograms_;
  std::vector<Experiment> experiments_;
  std::vector<double> cycle_times_;
  // cycle_scans_[experiment][cycle]: scan index + 1, 0 = none.
  std::vector<std::vector<uint32_t>> cycle_scans_;
  static constexpr size_t kNone = ~size_t{0};
  std::vector<size_t> scan_experiment_;  // kNone outside cycles
  std::vector<size_t> scan_cycle_;       // kNone outside cycles
  std::vector<size_t> parent_scan_;      // kNone when unknown or a survey scan
  size_t outside_cycles_ = 0;
};

}  // namespace velmora::data
