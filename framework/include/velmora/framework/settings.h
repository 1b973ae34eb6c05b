#pragma once
// The scripts' settings routines: registry values, profile (INI) files and the
// per-user application settings.
//
// These are stateless: each call opens what it needs, reads or writes one value and
// closes it again. Registry and profile failures never raise here (reads give empty
// text, writes fail silently), because the scripts treat every setting as optional.
// That holds for a store file damaged by hand as well: its values read as missing,
// nothing is written into it, and the host tells the user once which file and line
// are at fault. Only the routines documented to raise (SaveAppSetting, CRegistry's)
// refuse a write into a damaged store with that message.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "velmora/framework/settings_service.h"
#include "velmora/framework/variant.h"

namespace velmora {

// An open registry key, as the platform's key handle: the root, the path and the
// access rights granted when it was opened. Closing is explicit or by destruction.
class RegKey {
 public:
  RegKey() = default;

  bool IsOpen() const noexcept { return open_; }
  RegistryRoot root() const noexcept { return root_; }
  const std::string& subKey() const noexcept { return subKey_; }
  uint32_t access() const noexcept { return access_; }
  void Close() noexcept;

 private:
  friend int32_t OpenRegKey(RegistryRoot, const std::string&, uint32_t, RegKey&);
  friend int32_t CreateRegKey(RegistryRoot, const std::string&, uint32_t, RegKey&);
  // Opens (or creates) the key and, on success, records in `key` what was opened.
  static int32_t OpenOrCreate(RegistryRoot root, const std::string& subKey, uint32_t access, RegKey& key,
                              bool create);

  bool open_ = false;
  RegistryRoot root_ = RegistryRoot::LocalMachine;
  std::string subKey_;
  uint32_t access_ = 0;
};

// Opens an existing key (reg::kFileNotFound when it is missing) or creates-or-opens
// one. The key is closed first; on failure it stays closed. Returns a reg:: code.
int32_t OpenRegKey(RegistryRoot root, const std::string& subKey, uint32_t access, RegKey& key);
int32_t CreateRegKey(RegistryRoot root, const std::string& subKey, uint32_t access, RegKey& key);

// Reads a value of an open key: 0 on success, else the registry's code, or -1 for a
// type other than string (1) or 32-bit number (4). On success `value` gets the text
// or the number (as a signed 32-bit number); otherwise it is left untouched.
int32_t QueryRegValue(const RegKey& key, const std::string& valueName, Variant& value);

// Writes a value into an open key: type 1 stores the value's text as a string, type 4
// converts it to a 32-bit number (the text "1" becomes the number 1; text that is not
// a number raises error 13, as the conversion does). Any other type writes nothing
// and returns reg::kInvalidParameter. Returns the registry's result code.
int32_t SetRegValue(const RegKey& key, const std::string& valueName, int32_t type, const Variant& value);

// The value as text (a number as its decimal digits); empty text when the key or the
// value is missing or cannot be read. Never creates the key.
std::string ReadRegistryValue(RegistryRoot root, const std::string& subKey, const std::string& valueName);

// Writes a value (type 1 or 4) into an existing key. A missing key, a store that may
// not be written or a value that does not convert store nothing and report nothing.
void WriteRegistryValue(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                        const Variant& value, int32_t type);

// The key's text, empty when the file, section or key is missing. As the scripts read
// through a 255-character buffer, a longer value comes back cut to 254 characters.
std::string ReadProfileString(const std::string& fileName, const std::string& section, const std::string& key);

// Writes the key, creating file, section and key as needed; a failure is ignored.
void WriteProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                        const std::string& text);

// With a profile file name: the file's section and key. With an empty name (or none):
// the registry value under root, sub-key and value name.
std::string GetSettingValue(const std::string& fileName, RegistryRoot root, const std::string& sectionOrSubKey,
                            const std::string& keyOrValueName);
std::string GetSettingValue(RegistryRoot root, const std::string& subKey, const std::string& valueName);

void SaveSettingValue(const std::string& fileName, RegistryRoot root, const std::string& sectionOrSubKey,
                      const std::string& keyOrValueName, const Variant& value, int32_t type = reg::kSz);
void SaveSettingValue(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                      const Variant& value, int32_t type = reg::kSz);

// Per-user application settings: the stored text, or the default when not stored.
std::string GetAppSetting(const std::string& appName, const std::string& section, const std::string& key,
                          const std::string& defaultText = {});
// Stores the text for the current user, creating what is missing. Raises an Error
// when the store cannot be written.
void SaveAppSetting(const std::string& appName, const std::string& section, const std::string& key,
                    const std::string& text);
// Several keys of one section read at once, in the order of `keys`: the stored text,
// or the default for a key not stored.
std::vector<std::string> GetAppSettings(const std::string& appName, const std::string& section,
                                        const std::vector<std::string>& keys, const std::string& defaultText = {});
// Stores several keys (key, text) of one section in one change. Raises an Error when
// the store cannot be written; nothing of them is stored then.
void SaveAppSettings(const std::string& appName, const std::string& section,
                     const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace velmora
