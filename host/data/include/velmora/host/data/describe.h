#pragma once
// A readable summary of a data file, as `velmora info` prints it.

#include <string>
#include <vector>

#include "velmora/host/data/data_file.h"

namespace velmora::data {

// Names of the scan type codes ("high-resolution full scan", ...).
const char* ScanTypeName(int16_t scan_type) noexcept;

// What reading every spectrum of a sample finds.
struct SpectraCheck {
  size_t unreadable = 0;              // spectra whose points cannot be decoded
  std::string first_unreadable;       // the first one's error
  size_t tic_disagreements = 0;       // recorded TIC off the sum of the stored peaks by > 1 %
  double largest_tic_ratio = 0.0;     // the largest recorded / sum among them
};
SpectraCheck CheckSpectra(const DataFile& file, size_t sample);

// Samples (numbered from 1), experiments with scan types and mass ranges, cycle
// count and time span, which TIC the host shows, ADC channels, and the reader's
// warnings; with `checks` (one per sample, from CheckSpectra), what reading every
// spectrum found as well.
std::string DescribeDataFile(const DataFile& file, const std::vector<SpectraCheck>* checks = nullptr);

}  // namespace velmora::data
