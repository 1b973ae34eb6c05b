#pragma once
// The concrete readers behind DataFile::Open (internal to host/data).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"

namespace velmora::data {

std::shared_ptr<const DataFile> OpenMzml(const std::filesystem::path& path, const OpenOptions& options);
std::shared_ptr<const DataFile> OpenVdat(const std::filesystem::path& path, const OpenOptions& options);

// "damaged data" error naming the file and, when given, the spectrum.
Error BadData(const std::filesystem::path& path, const std::string& what);

// The most values one array of a spectrum or trace may hold. Real spectra stay far
// below it (a Fourier-transform profile spectrum from an 8M-point transient has 4M
// points, a time-of-flight one about half a million); a larger declared or stored
// count is damage or a decompression bomb, refused before anything is inflated. A
// spectrum at the cap takes about 200 MB while it is decoded (each array inflated
// and then as numbers).
inline constexpr size_t kMaxArrayValues = size_t{1} << 23;

// Scan times beyond this many minutes either way (about 1.9 years of acquisition)
// are no run's: longer than any acquisition or any join of runs end to end, yet far
// from where arithmetic on them (cycle times, pixels of a trace) stops being exact.
inline constexpr double kMaxScanMinutes = 1e6;

// Why a scan's times or masses cannot be a real scan's (not a number, infinite, a
// time beyond kMaxScanMinutes), in a user's words; nothing when they can. Both readers
// refuse such a scan, naming file and scan, rather than pass a NaN on to every trace,
// table and file made from it.
std::optional<std::string> ImplausibleScanValue(const ScanInfo& info);

}  // namespace velmora::data
