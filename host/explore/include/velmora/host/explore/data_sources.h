#pragma once
// Reading chromatograms and spectra out of data files for the Explore data objects.
//
// Object-model indices come in (sample 1-based, period 0 or -1, experiment 0-based or
// -1 for all) and are checked here, so every data object reports a bad index the same
// way (error 9). Paths go through the host's resolver (in the data layer).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velmora/host/data/data_file.h"
#include "velmora/host/explore/point_series.h"
#include "velmora/host/processing/xic_sweep.h"

namespace velmora::host {

// The data layer's shared instance of a file (one cache per file while it is
// unchanged on disk). Raises 91 for an empty path, 53 for a missing file, 321 for a
// damaged one.
std::shared_ptr<const data::DataFile> OpenDataFile(const std::string& path);

// A checked view of one sample of an open file.
struct SampleRef {
  std::shared_ptr<const data::DataFile> file;
  size_t sample = 0;  // 0-based
  const data::Sample& Get() const { return file->GetSample(sample); }
};
// Sample 1-based; raises 9 when it does not exist.
SampleRef OpenSampleRef(const std::string& path, int32_t sample);

// Experiments addressed by an object-model experiment index (-1: all); raises 9 for
// an index out of range and for a period other than 0 or -1.
std::vector<size_t> ExperimentsOf(const SampleRef& sample, int32_t period, int32_t experiment);

// The x of each cycle for a chromatogram of these experiments: the experiment's own
// scan time where it has a scan in that cycle (a single experiment), else the cycle's.
std::vector<double> CycleAxis(const SampleRef& sample, const std::vector<size_t>& experiments);

PointSeries TicOf(const SampleRef& sample, const std::vector<size_t>& experiments);
// Intensity summed over low <= m/z <= high, one point per cycle; 0 where no scan.
PointSeries XicOf(const SampleRef& sample, const std::vector<size_t>& experiments, double low,
                  double high);

struct SelectedSpectrum {
  PointSeries points;
  bool centroided = false;
  double first_minutes = 0.0;  // times of the first and last scan summed
  double last_minutes = 0.0;
  size_t scans = 0;            // how many were summed (0: none found)
};
// MassSpectrum.SelectSpectrum (see its contract in framework/host/explore.h).
SelectedSpectrum SelectSpectrumOf(const SampleRef& sample, size_t experiment, double start_seconds,
                                  double end_seconds);

// Merges a set of spectra: points within 1 ppm become one, at their intensity-
// weighted m/z, with the summed intensity.
PointSeries SumSpectra(const std::vector<std::shared_ptr<const data::Spectrum>>& spectra);

// "Sample N (SampleName) of FileName", the tail of every title the host gives.
std::string SourceTitle(const SampleRef& sample);
// The scan description of one experiment ("+MS"), "All" for several.
std::string ScanTitle(const SampleRef& sample, const std::vector<size_t>& experiments);

}  // namespace velmora::host
