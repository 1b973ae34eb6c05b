#pragma once
// The host's acquisition documents on disk: methods (.vmth) and batches (.vbat).
//
// Both are JSON documents with a format name and a schema version
// (docs/acquisition-documents.md). Reading checks the whole document before anything
// uses it and refuses, with error 321 and a description naming the file, what this
// host cannot read: an empty file, text that is not JSON, another kind of document,
// a newer schema version, a missing or ill-typed field, an exclusion list longer than
// an instrument holds. Writing replaces the file atomically (atomic_file.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::acquisition {

inline constexpr int kMethodSchemaVersion = 1;
inline constexpr int kBatchSchemaVersion = 1;
inline constexpr const char* kMethodFormat = "Velmora acquisition method";
inline constexpr const char* kBatchFormat = "Velmora acquisition batch";
// Error number of a document that cannot be read (the platform's "Invalid file format").
inline constexpr int32_t kBadDocument = 321;

struct ExclusionEntry {
  double mass = 0.0;  // m/z
  double time = 0.0;  // retention time, minutes
  bool operator==(const ExclusionEntry&) const = default;
};

struct DataDependentSettings {
  double mass_tolerance = 10.0;
  int16_t mass_tolerance_unit = 1;  // 1 mmu, 2 ppm
  bool exclusion_enabled = true;
  double exclusion_window_seconds = 30.0;
  std::vector<ExclusionEntry> exclusion_list;  // list 0
};

struct MethodDevice {
  int32_t type = 0;  // 0 mass spectrometer; other codes are other devices
  std::string name;
  std::optional<DataDependentSettings> data_dependent;
  // Every other member of the device's object, kept as read so a save loses nothing.
  nlohmann::json other = nlohmann::json::object();
};

struct MethodFile {
  std::string description;
  double duration_ms = 0.0;
  std::vector<MethodDevice> devices;
  // Every other top-level member, kept as read.
  nlohmann::json other = nlohmann::json::object();
};

struct BatchRow {
  std::string sample_name;
  std::string method;     // method file name, looked up in the project's method folder
  std::string data_file;  // where the sample goes
  nlohmann::json other = nlohmann::json::object();
};

struct BatchFile {
  std::vector<BatchRow> rows;
  nlohmann::json other = nlohmann::json::object();
};

// `path` is a path of this machine (already resolved). Raise 53 for a missing file,
// 75 for one that cannot be read, 321 as described above.
MethodFile ReadMethodFile(const std::string& path);
BatchFile ReadBatchFile(const std::string& path);

// The document's text (what Write* writes).
std::string MethodText(const MethodFile& method);
std::string BatchText(const BatchFile& batch);

// Replace the file atomically; a missing folder raises 76, an unwritable file 75.
void WriteMethodFile(const std::string& path, const MethodFile& method);
void WriteBatchFile(const std::string& path, const BatchFile& batch);

// A readable account of a method for `velmora method show`: devices, duration,
// data-dependent settings and the exclusion list, one entry a line.
std::string DescribeMethod(const MethodFile& method, const std::string& path);

// Where a method named by a user lands: a bare name (no folder) is a file of the
// current project's method folder, and ".vmth" is added when the name has no
// extension; a path with a folder is used as given (through the path resolver).
std::string MethodPathForName(const std::string& name);

}  // namespace velmora::acquisition
