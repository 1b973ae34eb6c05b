#pragma once
// A readable summary of a data file, as `velmora info` prints it.

#include <string>

#include "velmora/host/data/data_file.h"

namespace velmora::data {

// Names of the scan type codes ("high-resolution full scan", ...).
const char* ScanTypeName(int16_t scan_type) noexcept;

// Samples (numbered from 1), experiments with scan types and mass ranges, cycle
// count and time span, ADC channels, and the reader's warnings.
std::string DescribeDataFile(const DataFile& file);

}  // namespace velmora::data
