/*
 * Reads and writes the acquisition method and batch documents as JSON, and turns a method name
 * into a file path. Reading goes through ParseDocument, which checks for a non-empty JSON object
 * of the expected format and a schema version this host reads. A Reader then takes typed members,
 * and each refusal names the file and the member. Members the host does not interpret are kept in
 * the other field of each object and written back, so a read followed by a write keeps them.
 * Writing builds an ordered JSON document, dumps it indented and replaces the file atomically.
 */
#include "velmora/host/acquisition/method_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/acquisition.h"
#include "velmora/framework/names.h"
#include "velmora/framework/paths.h"
#include "velmora/host/explore/components.h"

namespace velmora::acquisition {
namespace {

using nlohmann::json;
// Written in a fixed member order (format and version first), so a reader sees at
// once what the file is.
using ordered = nlohmann::ordered_json;

// Every document refusal uses the kBadDocument kind and carries the path, so the caller can tell
// which file failed.
[[noreturn]] void Refuse(const std::string& path, const std::string& kind, const std::string& why) {
  throw Error(kBadDocument, "'" + path + "' cannot be read as a Velmora acquisition " + kind + ": " + why + ".",
              path);
}

std::string ReadWhole(const std::string& path) {
  std::error_code ec;
  // The error_code overloads keep filesystem failures from throwing; if the check itself fails,
  // exists returns false and the file is reported as not found.
  if (!std::filesystem::exists(path, ec)) {
    throw Error(err::kFileNotFound, "File not found: '" + path + "'", path);
  }
  if (std::filesystem::is_directory(path, ec)) {
    throw Error::PathFileAccess(ErrorKind::kUnreadable, "'" + path + "' is a folder, not a file.", path);
  }
  // errno is cleared so the strerror text reflects the open attempt rather than some earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw Error::CannotRead(path, std::strerror(errno));
  }
  // The file is read whole in binary mode, so the bytes reach the JSON parser unchanged.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Error::PathFileAccess(ErrorKind::kUnreadable, "'" + path + "' cannot be read.", path);
  return text;
}

// Parses and checks the envelope every document shares: a JSON object of this
// format whose schema this host reads.
json ParseDocument(const std::string& path, const std::string& kind, const char* format, int schema) {
  const std::string text = ReadWhole(path);
  // A file of only spaces, tabs and line breaks counts as empty, so " \r\n" gets the same refusal
  // as "".
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) Refuse(path, kind, "the file is empty");
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    // e.byte is the position where the parser stopped.
    Refuse(path, kind, fmt::format("it is not JSON (byte {})", e.byte));
  }
  if (!doc.is_object()) Refuse(path, kind, "it is not a JSON object");
  const auto f = doc.find("format");
  if (f == doc.end() || !f->is_string() || f->get<std::string>() != format) {
    Refuse(path, kind, fmt::format("its \"format\" is not \"{}\"", format));
  }
  const auto v = doc.find("schema_version");
  // A missing, non-integer or below-1 version is refused as invalid, while a version above schema
  // gets its own message naming both versions.
  if (v == doc.end() || !v->is_number_integer() || v->get<int64_t>() < 1) {
    Refuse(path, kind, "it has no valid \"schema_version\"");
  }
  // The schema argument is the highest version this host reads; anything up to it is accepted.
  if (v->get<int64_t>() > schema) {
    throw Error(kBadDocument,
                fmt::format("'{}' was written by a newer Velmora (acquisition {} schema version {}); this version "
                            "reads up to version {}. Open it with a newer Velmora.",
                            path, kind, v->get<int64_t>(), schema),
                path);
  }
  return doc;
}

// Typed members, each refusal naming the member.
class Reader {
 public:
  // path_ is kept by reference, so a Reader must not outlive the string it was built from.
  Reader(const std::string& path, std::string kind) : path_(path), kind_(std::move(kind)) {}

  const json& Member(const json& object, const std::string& where, const char* name) const {
    const auto it = object.find(name);
    if (it == object.end()) Refuse(path_, kind_, where + " has no \"" + name + "\"");
    return *it;
  }
  // A NaN or infinite value is refused, and so is a negative one unless non_negative is false.
  double Number(const json& object, const std::string& where, const char* name, bool non_negative = true) const {
    const json& value = Member(object, where, name);
    if (!value.is_number() || !std::isfinite(value.get<double>()) || (non_negative && value.get<double>() < 0)) {
      Refuse(path_, kind_, where + " \"" + name + "\" is not a " + (non_negative ? "non-negative " : "") + "number");
    }
    return value.get<double>();
  }
  // An absent optional member gives an empty string, but a member that is present and not a string
  // is still refused.
  std::string Text(const json& object, const std::string& where, const char* name, bool required = true) const {
    const auto it = object.find(name);
    if (it == object.end() && !required) return {};
    const json& value = Member(object, where, name);
    if (!value.is_string()) Refuse(path_, kind_, where + " \"" + name + "\" is not text");
    return value.get<std::string>();
  }
  const std::string& path() const { return path_; }
  const std::string& kind() const { return kind_; }

 private:
  const std::string& path_;
  std::string kind_;
};

// The object is taken by value, so the caller's document is unchanged; erasing a name that is
// absent does nothing.
json Without(json object, std::initializer_list<const char*> names) {
  for (const char* name : names) object.erase(name);
  return object;
}

DataDependentSettings ReadDataDependent(const Reader& r, const json& object, const std::string& where) {
  if (!object.is_object()) Refuse(r.path(), r.kind(), where + " is not an object");
  DataDependentSettings s;
  s.mass_tolerance = r.Number(object, where, "mass_tolerance");
  const json& unit = r.Member(object, where, "mass_tolerance_unit");
  // The unit must be an exact integer code, so 1.0 in the file is refused even though it equals 1.
  if (!unit.is_number_integer() || (unit.get<int64_t>() != tolerance_unit::kMmu &&
                                    unit.get<int64_t>() != tolerance_unit::kPpm)) {
    Refuse(r.path(), r.kind(), where + " \"mass_tolerance_unit\" is neither 1 (mmu) nor 2 (ppm)");
  }
  s.mass_tolerance_unit = static_cast<int16_t>(unit.get<int64_t>());
  const json& enabled = r.Member(object, where, "exclusion_enabled");
  if (!enabled.is_boolean()) Refuse(r.path(), r.kind(), where + " \"exclusion_enabled\" is not true or false");
  s.exclusion_enabled = enabled.get<bool>();
  s.exclusion_window_seconds = r.Number(object, where, "exclusion_window_seconds");
  const json& list = r.Member(object, where, "exclusion_list");
  if (!list.is_array()) Refuse(r.path(), r.kind(), where + " \"exclusion_list\" is not a list");
  // The size is checked before any entry is read, so a list that is too long is refused without
  // being built.
  if (list.size() > static_cast<size_t>(velmora::DataDependSettings::kMaxExclusionEntries)) {
    Refuse(r.path(), r.kind(),
           fmt::format("its exclusion list holds {} entries; an instrument's list holds at most {}", list.size(),
                       velmora::DataDependSettings::kMaxExclusionEntries));
  }
  s.exclusion_list.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const json& entry = list[i];
    // Each entry must be a list of exactly two finite numbers; [500.0] is refused as a half entry.
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number() || !entry[1].is_number() ||
        !std::isfinite(entry[0].get<double>()) || !std::isfinite(entry[1].get<double>())) {
      Refuse(r.path(), r.kind(), fmt::format("exclusion entry {} is not a pair [mass, time] of numbers", i));
    }
    s.exclusion_list.push_back({entry[0].get<double>(), entry[1].get<double>()});
  }
  return s;
}

ordered DataDependentJson(const DataDependentSettings& s) {
  ordered list = ordered::array();
  for (const auto& e : s.exclusion_list) list.push_back(ordered::array({e.mass, e.time}));
  // The member order is fixed so written files always list the settings the same way.
  return ordered{{"mass_tolerance", s.mass_tolerance},
              {"mass_tolerance_unit", s.mass_tolerance_unit},
              {"exclusion_enabled", s.exclusion_enabled},
              {"exclusion_window_seconds", s.exclusion_window_seconds},
              {"exclusion_list", std::move(list)}};
}

// One member per line at the top, the exclusion list one pair a line: the files are
// diffable and a list of thousands stays readable.
std::string Dump(const ordered& doc) { return doc.dump(2) + "\n"; }

void Write(const std::string& path, const std::string& text) {
  // MissingFolder::kRefuse refuses a path whose folder does not exist instead of creating that
  // folder.
  ReplaceFileAtomically(path, text, MissingFolder::kRefuse);
}

}  // namespace

MethodFile ReadMethodFile(const std::string& path) {
  const json doc = ParseDocument(path, "method", kMethodFormat, kMethodSchemaVersion);
  const Reader r(path, "method");
  MethodFile method;
  // The description may be missing; the duration is required and must not be negative.
  method.description = r.Text(doc, "the method", "description", false);
  method.duration_ms = r.Number(doc, "the method", "duration_ms");
  const json& devices = r.Member(doc, "the method", "devices");
  if (!devices.is_array()) Refuse(path, "method", "\"devices\" is not a list");
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::string where = fmt::format("device {}", i + 1);
    const json& d = devices[i];
    if (!d.is_object()) Refuse(path, "method", where + " is not an object");
    MethodDevice device;
    const json& type = r.Member(d, where, "type");
    // The type must be an integer from 0 to 1000 so it fits the int32_t it is cast to.
    if (!type.is_number_integer() || type.get<int64_t>() < 0 || type.get<int64_t>() > 1000) {
      Refuse(path, "method", where + " \"type\" is not a device type code");
    }
    device.type = static_cast<int32_t>(type.get<int64_t>());
    device.name = r.Text(d, where, "name", false);
    // A data_dependent member of null is treated as absent, so the device has no settings.
    if (const auto dd = d.find("data_dependent"); dd != d.end() && !dd->is_null()) {
      device.data_dependent = ReadDataDependent(r, *dd, where + " \"data_dependent\"");
    }
    // other keeps every member of the device apart from the three read above, such as an
    // autosampler's "tray".
    device.other = Without(d, {"type", "name", "data_dependent"});
    method.devices.push_back(std::move(device));
  }
  // The envelope members are dropped too, because MethodText writes them afresh.
  method.other = Without(doc, {"format", "schema_version", "description", "duration_ms", "devices"});
  return method;
}

std::string MethodText(const MethodFile& method) {
  ordered doc = ordered::object();
  doc["format"] = kMethodFormat;
  doc["schema_version"] = kMethodSchemaVersion;
  // The description is written even when it is empty, so a method read without one gains an empty
  // member when saved.
  doc["description"] = method.description;
  doc["duration_ms"] = method.duration_ms;
  ordered devices = ordered::array();
  for (const auto& d : method.devices) {
    ordered device = ordered::object();
    device["type"] = d.type;
    device["name"] = d.name;
    // Kept members go after type and name and before data_dependent; Without removed the
    // interpreted names, so they do not clash.
    for (const auto& [key, value] : d.other.items()) device[key] = value;
    if (d.data_dependent) device["data_dependent"] = DataDependentJson(*d.data_dependent);
    devices.push_back(std::move(device));
  }
  doc["devices"] = std::move(devices);
  // Top-level members the host does not interpret are written after devices.
  for (const auto& [key, value] : method.other.items()) doc[key] = value;
  return Dump(doc);
}

void WriteMethodFile(const std::string& path, const MethodFile& method) { Write(path, MethodText(method)); }

BatchFile ReadBatchFile(const std::string& path) {
  const json doc = ParseDocument(path, "batch", kBatchFormat, kBatchSchemaVersion);
  const Reader r(path, "batch");
  BatchFile batch;
  const json& rows = r.Member(doc, "the batch", "rows");
  if (!rows.is_array()) Refuse(path, "batch", "\"rows\" is not a list");
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string where = fmt::format("row {}", i + 1);
    if (!rows[i].is_object()) Refuse(path, "batch", where + " is not an object");
    BatchRow row;
    row.sample_name = r.Text(rows[i], where, "sample_name", false);
    // Only the method is required; sample_name and data_file are empty when absent, and BatchText
    // writes all three back.
    row.method = r.Text(rows[i], where, "method");
    row.data_file = r.Text(rows[i], where, "data_file", false);
    row.other = Without(rows[i], {"sample_name", "method", "data_file"});
    batch.rows.push_back(std::move(row));
  }
  batch.other = Without(doc, {"format", "schema_version", "rows"});
  return batch;
}

std::string BatchText(const BatchFile& batch) {
  ordered doc = ordered::object();
  doc["format"] = kBatchFormat;
  doc["schema_version"] = kBatchSchemaVersion;
  ordered rows = ordered::array();
  for (const auto& r : batch.rows) {
    ordered row = ordered::object();
    row["sample_name"] = r.sample_name;
    row["method"] = r.method;
    row["data_file"] = r.data_file;
    for (const auto& [key, value] : r.other.items()) row[key] = value;
    rows.push_back(std::move(row));
  }
  doc["rows"] = std::move(rows);
  for (const auto& [key, value] : batch.other.items()) doc[key] = value;
  return Dump(doc);
}

void WriteBatchFile(const std::string& path, const BatchFile& batch) { Write(path, BatchText(batch)); }

std::string DescribeMethod(const MethodFile& method, const std::string& path) {
  std::string out = fmt::format("Method: {}\n", path);
  if (!method.description.empty()) out += fmt::format("Description: {}\n", method.description);
  // The duration is shown in minutes with {:g}, so 750000 ms prints as "12.5".
  out += fmt::format("Duration: {:g} min\n", method.duration_ms / 60000.0);
  for (size_t i = 0; i < method.devices.size(); ++i) {
    const auto& d = method.devices[i];
    out += fmt::format("Device {}: type {}{}{}\n", i + 1, d.type,
                       d.type == device_type::kMassSpectrometer ? " (mass spectrometer)" : "",
                       d.name.empty() ? "" : ", " + d.name);
    if (!d.data_dependent) continue;
    const auto& s = *d.data_dependent;
    out += fmt::format("  Data-dependent: mass tolerance {:g} {}, exclusion {}, window {:g} s\n", s.mass_tolerance,
                       s.mass_tolerance_unit == tolerance_unit::kMmu ? "mmu" : "ppm",
                       s.exclusion_enabled ? "on" : "off", s.exclusion_window_seconds);
    out += fmt::format("  Exclusion list: {} entries\n", s.exclusion_list.size());
    if (!s.exclusion_list.empty()) out += "  m/z\ttime (min)\n";
    // Masses are printed with 4 decimals and times with 3.
    for (const auto& e : s.exclusion_list) out += fmt::format("  {:.4f}\t{:.3f}\n", e.mass, e.time);
  }
  return out;
}

std::string MethodPathForName(const std::string& name) {
  if (name.empty()) throw Error(err::kInvalidCall, "A method needs a name.");
  const std::string resolved = ResolvePath(name);
  std::filesystem::path path(resolved);
  // A name with no folder part goes into the current project's method folder; a path with a folder
  // is kept as resolved.
  if (!path.has_parent_path()) path = std::filesystem::path(host::NewProjectPaths()->MethodFolder("")) / path;
  // The extension is compared ignoring case, so "Run.VMTH" stays as it is, "DDA top5" becomes "DDA
  // top5.vmth", and "a.b" becomes "a.b.vmth".
  if (!EqualsIgnoreCase(path.extension().string(), ".vmth")) path += ".vmth";
  return path.string();
}

}  // namespace velmora::acquisition
