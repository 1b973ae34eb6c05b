/*
 * Reads and writes values in registry-style keys and profile files through the current settings
 * service. A RegKey only records the root, subkey and rights of a key the service agreed to open.
 * QueryRegValue and SetRegValue check that the key is open and has the needed right, then name the
 * key to the service again. The read helpers return empty text on any failure, and the write
 * helpers swallow errors. GetSettingValue and SaveSettingValue pick the profile file when a file
 * name is given and the registry when it is empty. The app-setting calls pass straight to the
 * service.
 */
#include "velmora/framework/settings.h"

#include <string>

#include "velmora/framework/error.h"

namespace velmora {
namespace {

// Profile values reach the scripts through a buffer of 255 characters, so 254 is the
// longest text they ever see.
constexpr std::size_t kProfileBufferCharacters = 255;

// Cuts UTF-8 text after `count` characters (never inside a character).
std::string FirstCharacters(const std::string& text, std::size_t count) {
  // "aéb" with count 2: 'a' makes seen 1, the lead byte of 'é' makes it 2, and its continuation
  // byte is skipped. At 'b' seen equals count, so "aé" is returned. Shorter text comes back whole.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

}  // namespace

int32_t RegKey::OpenOrCreate(RegistryRoot root, const std::string& subKey, uint32_t access, RegKey& key, bool create) {
  // Closing first means a failed open leaves the key closed, with no stale subkey or rights.
  key.Close();
  const int32_t result = CurrentSettingsService().OpenKey(root, subKey, access, create);
  if (result == reg::kSuccess) {
    key.open_ = true;
    key.root_ = root;
    key.subKey_ = subKey;
    key.access_ = access;
  }
  return result;
}

void RegKey::Close() noexcept {
  // root_ keeps its old value; callers rely on IsOpen instead.
  open_ = false;
  subKey_.clear();
  access_ = 0;
}

int32_t OpenRegKey(RegistryRoot root, const std::string& subKey, uint32_t access, RegKey& key) {
  return RegKey::OpenOrCreate(root, subKey, access, key, false);
}

int32_t CreateRegKey(RegistryRoot root, const std::string& subKey, uint32_t access, RegKey& key) {
  return RegKey::OpenOrCreate(root, subKey, access, key, true);
}

int32_t QueryRegValue(const RegKey& key, const std::string& valueName, Variant& value) {
  if (!key.IsOpen()) return reg::kInvalidHandle;
  // An open key with kQueryValue rights is required.
  if ((key.access() & reg::kQueryValue) == 0) return reg::kAccessDenied;
  RegistryValue stored;
  const int32_t result = CurrentSettingsService().QueryValue(key.root(), key.subKey(), valueName, stored);
  if (result != reg::kSuccess) return result;
  switch (stored.type) {
    case reg::kSz:
      value = Variant(stored.text);
      return result;
    case reg::kDword:
      // The scripts' 32-bit numbers are signed; the bits are kept as they are.
      value = Variant(static_cast<int32_t>(stored.number));
      return result;
    default:
      // Any other stored type returns -1 and leaves `value` untouched.
      return -1;
  }
}

int32_t SetRegValue(const RegKey& key, const std::string& valueName, int32_t type, const Variant& value) {
  // The checks run in order: type, then conversion, then the key handle and rights. A negative
  // int32 is stored as its bit pattern, so -1 becomes 0xFFFFFFFF.
  if (type != reg::kSz && type != reg::kDword) return reg::kInvalidParameter;
  // Convert first: a value that is not a number raises before anything is written.
  const RegistryValue stored = type == reg::kSz ? RegistryValue::String(value.ToString())
                                                : RegistryValue::Dword(static_cast<uint32_t>(value.ToInt32()));
  if (!key.IsOpen()) return reg::kInvalidHandle;
  if ((key.access() & reg::kSetValue) == 0) return reg::kAccessDenied;
  return CurrentSettingsService().SetValue(key.root(), key.subKey(), valueName, stored);
}

std::string ReadRegistryValue(RegistryRoot root, const std::string& subKey, const std::string& valueName) {
  RegKey key;
  // The key is opened with query rights only and closed before the conversion. Any failure gives
  // empty text, so a missing value and an empty string read the same.
  if (OpenRegKey(root, subKey, reg::kQueryValue, key) != reg::kSuccess) return {};
  Variant value;
  const int32_t result = QueryRegValue(key, valueName, value);
  key.Close();
  if (result != reg::kSuccess) return {};
  // A number reads as its decimal digits.
  return value.ToString();
}

void WriteRegistryValue(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                        const Variant& value, int32_t type) {
  constexpr uint32_t kRights = reg::kQueryValue | reg::kSetValue | reg::kCreateSubKey | reg::kEnumerateSubKeys |
                               reg::kNotify | reg::kCreateLink;
  // Failed writes are silent here: a missing key, a read-only store, a value that
  // does not convert to a number, and a damaged store, which the host tells the user
  // about itself.
  try {
    RegKey key;
    // OpenRegKey does not create the key, and SetRegValue's result code is dropped as well.
    if (OpenRegKey(root, subKey, kRights, key) != reg::kSuccess) return;
    SetRegValue(key, valueName, type, value);
  } catch (const Error&) {
  }
}

std::string ReadProfileString(const std::string& fileName, const std::string& section, const std::string& key) {
  const auto value = CurrentSettingsService().ReadProfileString(fileName, section, key);
  if (!value) return {};
  // A missing value gives empty text. The cut falls at 254 UTF-8 characters, not bytes.
  return FirstCharacters(*value, kProfileBufferCharacters - 1);
}

void WriteProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                        const std::string& text) {
  CurrentSettingsService().WriteProfileString(fileName, section, key, text);
}

std::string GetSettingValue(const std::string& fileName, RegistryRoot root, const std::string& sectionOrSubKey,
                            const std::string& keyOrValueName) {
  // An empty fileName selects the registry. Otherwise the same arguments serve as the profile
  // file's section and key, and `root` goes unused.
  if (fileName.empty()) return ReadRegistryValue(root, sectionOrSubKey, keyOrValueName);
  return ReadProfileString(fileName, sectionOrSubKey, keyOrValueName);
}

std::string GetSettingValue(RegistryRoot root, const std::string& subKey, const std::string& valueName) {
  return ReadRegistryValue(root, subKey, valueName);
}

void SaveSettingValue(const std::string& fileName, RegistryRoot root, const std::string& sectionOrSubKey,
                      const std::string& keyOrValueName, const Variant& value, int32_t type) {
  if (fileName.empty()) {
    WriteRegistryValue(root, sectionOrSubKey, keyOrValueName, value, type);
  } else {
    // For profile files `type` is ignored, and an empty Variant writes an empty string.
    WriteProfileString(fileName, sectionOrSubKey, keyOrValueName, value.IsEmpty() ? std::string() : value.ToString());
  }
}

void SaveSettingValue(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                      const Variant& value, int32_t type) {
  WriteRegistryValue(root, subKey, valueName, value, type);
}

std::string GetAppSetting(const std::string& appName, const std::string& section, const std::string& key,
                          const std::string& defaultText) {
  auto value = CurrentSettingsService().GetAppSetting(appName, section, key);
  // defaultText is used only when the service reports no value; a stored empty value comes back as
  // empty.
  return value ? *value : defaultText;
}

void SaveAppSetting(const std::string& appName, const std::string& section, const std::string& key,
                    const std::string& text) {
  CurrentSettingsService().SaveAppSetting(appName, section, key, text);
}

std::vector<std::string> GetAppSettings(const std::string& appName, const std::string& section,
                                        const std::vector<std::string>& keys, const std::string& defaultText) {
  std::vector<std::string> texts;
  // One text for each entry the service returns, in its order, with defaultText for missing ones.
  for (auto& value : CurrentSettingsService().GetAppSettings(appName, section, keys)) {
    texts.push_back(value ? std::move(*value) : defaultText);
  }
  return texts;
}

void SaveAppSettings(const std::string& appName, const std::string& section,
                     const std::vector<std::pair<std::string, std::string>>& values) {
  CurrentSettingsService().SaveAppSettings(appName, section, values);
}

}  // namespace velmora
