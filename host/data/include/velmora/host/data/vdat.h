#pragma once
// Writing the host's own container (.vdat) and exporting samples to mzML.
//
// A .vdat file is one SQLite database (schema versioned, rollback journal,
// synchronous=FULL): samples, their scans (metadata + m/z float64 and intensity
// float32 arrays, compressed), ADC channels and sample details. Every write below
// is one transaction: the destination is either left as it was or holds the whole
// new sample. Reading goes through DataFile::Open.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/host/data/data_file.h"

namespace velmora::data {

// Current schema version written into new files; readers refuse newer ones.
inline constexpr int kVdatSchemaVersion = 5;

// Part of a sample to copy: scans whose time lies in [start, end] (minutes); an
// absent bound leaves that side open.
struct TimeWindow {
  std::optional<double> start_minutes;
  std::optional<double> end_minutes;
};

// Error number when a destination cannot be written (the platform's "Path/File access error").
inline constexpr int32_t kCannotWrite = err::kPathFileAccess;

// Copies sample `sample` (0-based) of `source` (mzML or .vdat) to the end of the
// .vdat file `destination`, creating it when missing. Returns the new sample's
// 0-based index in the destination. Intensities are stored as float32.
// `attached` channels (detector traces read beside the run, detector_traces.h) follow
// the sample's own ADC channels, in order, in the same transaction.
// Raises kBadData for a damaged source or destination, kCannotWrite when the
// destination cannot be written; the destination is then unchanged.
size_t AppendSample(const DataFile& source, size_t sample, const std::filesystem::path& destination,
                    const TimeWindow& window = {}, const ProgressFn& progress = {},
                    std::span<const AdcChannel> attached = {});

// One sample for AppendSamples: sample `sample` (0-based) of `source`, the part of it
// in `window`, recorded with `acquisition_method` instead of the source's when given,
// with `attached` detector traces after its own ADC channels; `progress` follows its copy.
struct SampleCopy {
  const DataFile* source = nullptr;
  size_t sample = 0;
  TimeWindow window;
  std::optional<std::string> acquisition_method;
  std::span<const AdcChannel> attached;
  ProgressFn progress;
};

// Appends every copy, in order, to the .vdat `destination` (created when missing) in
// one transaction: the destination gains all of them or, on any failure, stays byte
// for byte as it was, and a new file appears only once all of them are in it. Each
// sample's scan metadata is read and checked before the destination is touched; the
// destination is checked by the host's rule for writes (write_rule.h). Returns the
// new samples' 0-based indices (none, and nothing made, for no copies). Raises as
// AppendSample.
std::vector<size_t> AppendSamples(std::span<const SampleCopy> copies, const std::filesystem::path& destination);

// AppendSample, recording `acquisition_method` (a method file name, no folder) as the
// new sample's acquisition method instead of the one the source carries, in the same
// transaction: the sample never exists without it.
size_t AppendSampleWithMethod(const DataFile& source, size_t sample, const std::filesystem::path& destination,
                              const std::string& acquisition_method, const ProgressFn& progress = {},
                              std::span<const AdcChannel> attached = {});

// IExtractVdatFile.ExtractVdatFileEx: copies sample `sample` (from 1) of the file at
// the system path `source` to the end of the .vdat at `destination` (created when
// missing) in one transaction, as AppendSample does. The source is never written:
// naming it as the destination raises kCannotWrite. Raises 53 for a missing source,
// 9 for a sample it does not hold. Returns the new sample's 0-based index.
size_t CopySample(const std::string& source, int32_t sample, const std::string& destination,
                  const TimeWindow& window = {}, const ProgressFn& progress = {});

// Copies each time region (minutes) of a sample into a .vdat the user picks with the
// host's save dialog, one new sample per region, in one transaction. When the file
// exists the user chooses: Yes replaces it, No adds the regions to it, Cancel stops.
// A cancelled dialog does nothing. This is IExtractVdatFile.ExtractGraphSelections
// once the graph's source and selections are known.
void ExtractRegions(const std::string& source_path, int32_t sample, const std::vector<TimeWindow>& regions);

// Writes sample `sample` of `source` as an indexed mzML 1.1 file (zlib, m/z 64-bit,
// intensity 32-bit) that other tools read. Written beside the target and renamed,
// so a failure never leaves a half-written file.
void ExportMzml(const DataFile& source, size_t sample, const std::filesystem::path& destination,
                const ProgressFn& progress = {});

}  // namespace velmora::data
