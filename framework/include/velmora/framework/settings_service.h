#pragma once
// The host's settings stores, as the framework sees them.
//
// The scripts keep their settings in three stores of the operating system they were
// written for: the registry, profile (INI) files and the per-user application
// settings. Plug-ins link only the framework, so the framework declares the stores
// here and the host installs its implementation at boot (SetSettingsService). The
// scripts' own routines (CRegistry, ReadRegistryValue, GetAppSetting, ...) are built
// on this interface in registry.h and settings.h.
//
// Every call is one complete, synchronous transaction on the store: a write is on
// disk (atomically) when the call returns, and a read sees the last completed write
// of any process.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// The registry roots the scripts use, numbered as the platform's predefined keys.
enum class RegistryRoot : uint32_t {
  ClassesRoot = 0x80000000u,
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
};

// The platform's names for the roots, as the scripts pass them.
inline constexpr RegistryRoot HKEY_CLASSES_ROOT = RegistryRoot::ClassesRoot;
inline constexpr RegistryRoot HKEY_CURRENT_USER = RegistryRoot::CurrentUser;
inline constexpr RegistryRoot HKEY_LOCAL_MACHINE = RegistryRoot::LocalMachine;

// "HKEY_LOCAL_MACHINE" and so on.
const char* RegistryRootName(RegistryRoot root);

namespace reg {
// Result codes of registry calls (the platform's system error codes).
inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kFileNotFound = 2;      // key or value missing
inline constexpr int32_t kAccessDenied = 5;      // the store or the handle may not be written
inline constexpr int32_t kInvalidHandle = 6;     // no key open
inline constexpr int32_t kInvalidParameter = 87; // malformed key path
inline constexpr int32_t kMoreData = 234;        // value larger than the caller's buffer

// Value types (the registry's own codes, as the settings routines take them).
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kSz = 1;
inline constexpr int32_t kExpandSz = 2;
inline constexpr int32_t kBinary = 3;
inline constexpr int32_t kDword = 4;

// Access rights asked for when a key is opened.
inline constexpr uint32_t kQueryValue = 0x0001;
inline constexpr uint32_t kSetValue = 0x0002;
inline constexpr uint32_t kCreateSubKey = 0x0004;
inline constexpr uint32_t kEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kNotify = 0x0010;
inline constexpr uint32_t kCreateLink = 0x0020;
inline constexpr uint32_t kRead = 0x00020019;  // query, enumerate, notify, read control
inline constexpr uint32_t kWriteRights = kSetValue | kCreateSubKey | kCreateLink;
}  // namespace reg

// One stored registry value. A string (kSz) keeps its text (UTF-8, without the
// terminating NUL); a 32-bit number (kDword) its number; any other type (kept so a
// hand-written store round-trips) its raw bytes.
struct RegistryValue {
  int32_t type = reg::kNone;
  std::string text;
  uint32_t number = 0;
  std::string bytes;

  static RegistryValue String(std::string text);
  static RegistryValue Dword(uint32_t number);
};

class SettingsService {
 public:
  virtual ~SettingsService() = default;

  // --- registry. Sub-key paths are relative to the root, parts separated by '\',
  // compared without regard to case. Results are reg:: codes.

  // Opens (create false) or creates-or-opens (create true, creating every missing
  // part) a key with the given access rights. kFileNotFound for a missing key that
  // is not created; kAccessDenied when write rights (or a creation) are asked of a
  // store this user may not write.
  virtual int32_t OpenKey(RegistryRoot root, const std::string& subKey, uint32_t access, bool create) = 0;

  // kFileNotFound when the key or the value is missing.
  virtual int32_t QueryValue(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                             RegistryValue& value) = 0;

  // kFileNotFound when the key is missing (values are never written into keys that
  // do not exist); kAccessDenied when the store may not be written.
  virtual int32_t SetValue(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                           const RegistryValue& value) = 0;

  // --- profile (INI) files, with the platform's private-profile rules: sections and
  // keys are matched without regard to case; values are text. Paths are the system's
  // (they go through ResolvePath); a bare file name lives in the system folder C:\Windows.

  // The full value (no length limit here; the scripts' routine cuts it), or nothing
  // when the file, section or key is missing.
  virtual std::optional<std::string> ReadProfileString(const std::string& fileName, const std::string& section,
                                                       const std::string& key) = 0;
  // Creates file, section and key as needed. False when the file cannot be written
  // (or the text cannot be written in the file's code page).
  virtual bool WriteProfileString(const std::string& fileName, const std::string& section,
                                  const std::string& key, const std::string& text) = 0;

  // --- per-user application settings, addressed by application name, section, key.
  virtual std::optional<std::string> GetAppSetting(const std::string& appName, const std::string& section,
                                                   const std::string& key) = 0;
  // Raises an Error when the store cannot be written.
  virtual void SaveAppSetting(const std::string& appName, const std::string& section, const std::string& key,
                              const std::string& text) = 0;
  // Several keys of one section from one reading of the store, in the order of `keys`.
  virtual std::vector<std::optional<std::string>> GetAppSettings(const std::string& appName,
                                                                 const std::string& section,
                                                                 const std::vector<std::string>& keys) {
    std::vector<std::optional<std::string>> values;
    for (const auto& key : keys) values.push_back(GetAppSetting(appName, section, key));
    return values;
  }
  // Several keys of one section (key, text) in one change: a dialog that keeps a whole
  // table stores it at once rather than rewriting the store once per cell. Raises an
  // Error when the store cannot be written.
  virtual void SaveAppSettings(const std::string& appName, const std::string& section,
                               const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, text] : values) SaveAppSetting(appName, section, key, text);
  }
};

// The stores the host installed. Raises error 91 when none is installed.
SettingsService& CurrentSettingsService();
void SetSettingsService(std::shared_ptr<SettingsService> service);
bool HasSettingsService();

}  // namespace velmora
