#pragma once
// Writing the host's own container (.vdat) and exporting samples to mzML.
//
// A .vdat file is one SQLite database (schema versioned, rollback journal,
// synchronous=FULL): samples, their scans (metadata + m/z float64 and intensity
// float32 arrays, compressed), ADC channels and sample details. Every write below
// is one transaction: the destination is either left as it was or holds the whole
// new sample. Reading goes through DataFile::Open.

#include <filesystem>

#include "velmora/host/data/data_file.h"

namespace velmora::data {

// Current schema version written into new files; readers refuse newer ones.
inline constexpr int kVdatSchemaVersion = 1;

// Copies sample `sample` (0-based) of `source` (mzML or .vdat) to the end of the
// .vdat file `destination`, creating it when missing. Returns the new sample's
// 0-based index in the destination. Intensities are stored as float32.
// Raises kBadData for a damaged source or destination, 75 when the destination
// cannot be written; the destination is then unchanged.
size_t AppendSample(const DataFile& source, size_t sample,
                    const std::filesystem::path& destination, const ProgressFn& progress = {});

// Writes sample `sample` of `source` as an indexed mzML 1.1 file (zlib, m/z 64-bit,
// intensity 32-bit) that other tools read. Written beside the target and renamed,
// so a failure never leaves a half-written file.
void ExportMzml(const DataFile& source, size_t sample, const std::filesystem::path& destination,
                const ProgressFn& progress = {});

}  // namespace velmora::data
