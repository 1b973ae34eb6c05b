/*
 * Keeps one root's registry keys and values in one REGEDIT4 file. Each call reads and parses the
 * file again, and each change runs as an UpdateFile callback that parses the content passed to it,
 * edits it and writes the serialised text back. Readers go through Read, which turns a read or
 * parse failure into an empty file plus the Error that caused it. Writers throw that Error rather
 * than replace the file. Problems are told once per distinct message, to stderr and to a listener,
 * both held in one process-wide record under a mutex.
 */
#include "registry_store.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "file_store.h"
#include "reg_file.h"
#include "velmora/framework/error.h"
#include "velmora/host/platform/platform.h"

namespace velmora::host {
namespace {

RegFile Load(const std::string& filePath, const std::string& rootName, const std::optional<std::string>& content) {
  // A missing file is an empty store.
  if (!content) return RegFile{};
  return RegFile::Parse(*content, filePath, rootName);
}

bool SameValue(const RegistryValue& a, const RegistryValue& b) {
  // Every field is compared, so a string and a dword never count as the same value.
  return a.type == b.type && a.text == b.text && a.number == b.number && a.bytes == b.bytes;
}

struct ProblemReports {
  std::mutex mutex;
  // The messages already told. Nothing is ever taken out of this set, so each message is reported
  // once per process.
  std::set<std::string> told;
  StoreProblemListener listener;
};

ProblemReports& Reports() {
  // A function-local static, built on first use and shared by all stores.
  static ProblemReports reports;
  return reports;
}

// The store as a reader sees it. A file that cannot be read or parsed holds no value
// the host can trust, so a reader gets every value's default, as for a missing file;
// the problem is kept for a writer, which must refuse rather than replace the file
// and lose what the user may still rescue from it.
struct StoreView {
  RegFile file;
  std::optional<Error> problem;
};

StoreView Read(const std::string& filePath, const std::string& rootName) {
  try {
    return StoreView{Load(filePath, rootName, ReadFileIfExists(filePath)), std::nullopt};
  } catch (const Error& error) {
    // A damaged file is reported on each read, but ReportStoreProblem drops every message after
    // the first.
    ReportStoreProblem(error.description());
    return StoreView{RegFile{}, error};
  }
}

// Runs a change under the file's lock; a problem found there (the file was damaged
// since, or cannot be read) is told to the user and refuses the change.
bool Update(const std::string& filePath, const FileUpdate& update) {
  try {
    return UpdateFile(filePath, update);
  } catch (const Error& error) {
    ReportStoreProblem(error.description());
    // The same Error is rethrown once it has been reported.
    throw;
  }
}

}  // namespace

void SetStoreProblemListener(StoreProblemListener listener) {
  ProblemReports& reports = Reports();
  const std::lock_guard lock(reports.mutex);
  reports.listener = std::move(listener);
}

void ReportStoreProblem(const std::string& message) {
  ProblemReports& reports = Reports();
  StoreProblemListener listener;
  {
    const std::lock_guard lock(reports.mutex);
    if (!reports.told.insert(message).second) return;
    // The listener is copied under the lock and called after the lock is released, so the listener
    // may itself call SetStoreProblemListener.
    listener = reports.listener;
  }
  fmt::print(stderr, "velmora: {}\n", message);
  std::fflush(stderr);
  if (listener) listener(message);
}

bool NormaliseKeyPath(const std::string& keyPath, std::string& normalised) {
  std::string path = keyPath;
  // Only one trailing backslash is dropped: "Software\X\" becomes "Software\X", while "\Software"
  // and "A\\B" are refused. An empty path stays empty and names the root.
  if (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.starts_with('\\') || path.find("\\\\") != std::string::npos) return false;
  for (const char c : path) {
    // Brackets and line breaks would break the store's key lines.
    if (c == '[' || c == ']' || c == '\r' || c == '\n' || c == '\0') return false;
  }
  normalised = std::move(path);
  return true;
}

RegistryStore::RegistryStore(std::string filePath, std::string rootName)
    : filePath_(std::move(filePath)), rootName_(std::move(rootName)) {}

std::string RegistryStore::FullPath(const std::string& keyPath) const {
  // For example, root "HKEY_CURRENT_USER" with "Software\X" gives "HKEY_CURRENT_USER\Software\X".
  return keyPath.empty() ? rootName_ : rootName_ + "\\" + keyPath;
}

int32_t RegistryStore::OpenKey(const std::string& keyPath, bool write, bool create) const {
  std::string path;
  if (!NormaliseKeyPath(keyPath, path)) return reg::kInvalidParameter;
  const std::string full = FullPath(path);
  const StoreView view = Read(filePath_, rootName_);
  if (view.problem) {
    // A key opened for reading gives its callers the defaults; one that could
    // change the file is refused with the reason.
    if (write) throw *view.problem;
    // On a damaged file the root, or any key opened with create, succeeds and every other key is
    // not found; nothing is written.
    return path.empty() || create ? reg::kSuccess : reg::kFileNotFound;
  }
  // The root always exists, as the platform's predefined keys do.
  const bool exists = path.empty() || view.file.Exists(full);
  // Write access needs a rewritable file even when the key already exists.
  if (write && !MayRewrite(filePath_)) return reg::kAccessDenied;
  if (exists) return reg::kSuccess;
  if (!create) return reg::kFileNotFound;
  if (!MayRewrite(filePath_)) return reg::kAccessDenied;
  // The callback parses the content it is given again, so a key written there since the Read
  // leaves the file unchanged.
  const bool written = Update(filePath_, [&](std::optional<std::string>& content) {
    RegFile current = Load(filePath_, rootName_, content);
    if (current.Exists(full)) return UpdateResult::kUnchanged;
    current.FindOrAdd(full);
    content = current.Serialize();
    return UpdateResult::kChanged;
  });
  // A write that did not happen is reported as access denied.
  return written ? reg::kSuccess : reg::kAccessDenied;
}

int32_t RegistryStore::QueryValue(const std::string& keyPath, const std::string& valueName,
                                  RegistryValue& value) const {
  std::string path;
  if (!NormaliseKeyPath(keyPath, path)) return reg::kInvalidParameter;
  const StoreView view = Read(filePath_, rootName_);
  // On a damaged file view.file is empty, so every key is not found and readers fall back to the
  // defaults.
  const RegFile::Key* key = view.file.Find(FullPath(path));
  if (key == nullptr) return reg::kFileNotFound;
  const RegistryValue* stored = RegFile::FindValue(*key, valueName);
  if (stored == nullptr) return reg::kFileNotFound;
  value = *stored;
  return reg::kSuccess;
}

int32_t RegistryStore::SetValue(const std::string& keyPath, const std::string& valueName,
                                const RegistryValue& value, bool createKey) const {
  // A batch of one value.
  return SetValues(keyPath, {{valueName, value}}, createKey);
}

std::vector<std::optional<RegistryValue>> RegistryStore::QueryValues(const std::string& keyPath,
                                                                     const std::vector<std::string>& names) const {
  std::vector<std::optional<RegistryValue>> values(names.size());
  std::string path;
  // A malformed path gives every value as missing rather than an error code.
  if (!NormaliseKeyPath(keyPath, path)) return values;
  const StoreView view = Read(filePath_, rootName_);
  const RegFile::Key* key = view.file.Find(FullPath(path));
  if (key == nullptr) return values;
  for (size_t i = 0; i < names.size(); ++i) {
    if (const RegistryValue* stored = RegFile::FindValue(*key, names[i])) values[i] = *stored;
  }
  return values;
}

int32_t RegistryStore::SetValues(const std::string& keyPath,
                                 const std::vector<std::pair<std::string, RegistryValue>>& values,
                                 bool createKey) const {
  std::string path;
  if (!NormaliseKeyPath(keyPath, path)) return reg::kInvalidParameter;
  for (const auto& [name, value] : values) {
    // A line break in a value name would break the value's line in the file.
    if (name.find_first_of("\r\n") != std::string::npos) return reg::kInvalidParameter;
  }
  // This check comes before any write, so a damaged file throws rather than being replaced.
  if (const StoreView view = Read(filePath_, rootName_); view.problem) throw *view.problem;
  if (!MayRewrite(filePath_)) return reg::kAccessDenied;
  const std::string full = FullPath(path);
  int32_t result = reg::kSuccess;
  const bool written = Update(filePath_, [&](std::optional<std::string>& content) {
    RegFile current = Load(filePath_, rootName_, content);
    // The root always exists. Without createKey a missing key gives kFileNotFound, and the file is
    // left as it is.
    if (!path.empty() && !createKey && !current.Exists(full)) {
      result = reg::kFileNotFound;
      return UpdateResult::kUnchanged;
    }
    RegFile::Key& key = current.FindOrAdd(full);
    // A missing file counts as a change, so the file is created.
    bool changed = !content;
    for (const auto& [name, value] : values) {
      const RegistryValue* stored = RegFile::FindValue(key, name);
      // A value equal to the stored one is skipped, so writing the same values again leaves the
      // file untouched.
      if (stored != nullptr && SameValue(*stored, value)) continue;
      RegFile::SetValue(key, name, value);
      changed = true;
    }
    if (!changed) return UpdateResult::kUnchanged;
    content = current.Serialize();
    return UpdateResult::kChanged;
  });
  // result carries the callback's not-found outcome; a false from Update gives kAccessDenied
  // instead.
  return written ? result : reg::kAccessDenied;
}

bool RegistryStore::AddMissing(const std::vector<Seed>& seeds) const {
  // Unlike SetValues, there is no Read and no MayRewrite check first; a damaged file throws from
  // the Load inside the callback, through Update, which reports it. Seeds only add what is missing
  // and never change a value that is already stored.
  return Update(filePath_, [&](std::optional<std::string>& content) {
    RegFile current = Load(filePath_, rootName_, content);
    bool changed = !content;
    for (const Seed& seed : seeds) {
      const std::string full = FullPath(seed.keyPath);
      // A seed with an empty value name only makes sure its key exists.
      if (seed.valueName.empty()) {
        if (!current.Exists(full)) {
          current.FindOrAdd(full);
          changed = true;
        }
        continue;
      }
      // FindOrAdd adds the key when it is absent. A key that is added but whose value was already
      // present cannot occur, since a new key has no values yet.
      RegFile::Key& key = current.FindOrAdd(full);
      if (RegFile::FindValue(key, seed.valueName) == nullptr) {
        RegFile::SetValue(key, seed.valueName, seed.value);
        changed = true;
      }
    }
    if (!changed) return UpdateResult::kUnchanged;
    content = current.Serialize();
    return UpdateResult::kChanged;
  });
}

}  // namespace velmora::host
