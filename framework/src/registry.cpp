/*
 * CRegistry holds one open settings key (regKey_) and reads and writes string and 32-bit values
 * under it. An Init overload must succeed first; otherwise CheckKeySet throws on every read or
 * write. Reads ask the settings service directly by root and subkey and fall back to the caller's
 * default. Writes go through SetRegValue and throw on failure.
 */
#include "velmora/framework/registry.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"

namespace velmora {
namespace {

// The scripts read strings through a buffer of 1024 characters; a longer value does
// not fit and reads as missing.
constexpr std::size_t kStringBufferCharacters = 1024;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so the two-byte "é" counts as
// 1.
std::size_t CharacterCount(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Only the three CRegistry selectors map to a root. Any other value gives nullopt, which Init
// turns into reg::kInvalidParameter and then an error.
std::optional<RegistryRoot> RootOfSelector(int32_t rootKey) {
  switch (rootKey) {
    case CRegistry::RootKeyClassesRoot:
      return RegistryRoot::ClassesRoot;
    case CRegistry::RootKeyCurrentUser:
      return RegistryRoot::CurrentUser;
    case CRegistry::RootKeyLocalMachine:
      return RegistryRoot::LocalMachine;
    default:
      return std::nullopt;
  }
}

constexpr uint32_t kReadWriteRights = reg::kRead | reg::kSetValue | reg::kCreateSubKey;

}  // namespace

// The previous key is closed first, so a failed Init leaves no key open. The key is created if
// missing, and readOnly limits it to read rights.
void CRegistry::Init(int32_t rootKey, const std::string& subKey, bool readOnly) {
  CloseKey();
  const auto root = RootOfSelector(rootKey);
  const int32_t result =
      root ? CreateRegKey(*root, subKey, readOnly ? reg::kRead : kReadWriteRights, regKey_) : reg::kInvalidParameter;
  if (result != reg::kSuccess) {
    // The scripts only ever open machine keys this way and their message names that
    // root; naming the root actually asked for keeps the message true for the others.
    const char* root_name = root ? RegistryRootName(*root) : "HKEY_LOCAL_MACHINE";
    throw Error(1, std::string("Cannot open registry key ") + root_name + " -'" + subKey + "'.");
  }
}

// Always opens the key with read-write rights, and the error message names no root.
void CRegistry::Init(bool currentUser, const std::string& subKey) {
  CloseKey();
  const RegistryRoot root = currentUser ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine;
  if (CreateRegKey(root, subKey, kReadWriteRights, regKey_) != reg::kSuccess) {
    throw Error(1, "Cannot open registry key '" + subKey + "'.");
  }
}

void CRegistry::CheckKeySet() const {
  if (!regKey_.IsOpen()) throw Error(1, "Assertion failure in CRegistry: m_regKey was not set.");
}

// A missing value gives defaultText, as does a string of 1024 or more characters. A DWORD comes
// back as signed decimal, so 0xFFFFFFFF reads as "-1". The key's access rights are not consulted
// here.
std::string CRegistry::GetRegistryString(const std::string& valueName, const std::string& defaultText) {
  CheckKeySet();
  RegistryValue stored;
  if (CurrentSettingsService().QueryValue(regKey_.root(), regKey_.subKey(), valueName, stored) != reg::kSuccess) {
    return defaultText;
  }
  switch (stored.type) {
    case reg::kSz:
      // Text plus its terminating NUL must fit the buffer.
      if (CharacterCount(stored.text) + 1 > kStringBufferCharacters) return defaultText;
      return stored.text;
    case reg::kDword:
      return std::to_string(static_cast<int32_t>(stored.number));
    default:
      return defaultText;
  }
}

// A string counts only if it parses in the user's decimal notation to a whole number within int32.
// "1e3" gives 1000, while "12.5" and "3e10" give the default.
int32_t CRegistry::GetRegistryLong(const std::string& valueName, int32_t defaultValue) {
  CheckKeySet();
  RegistryValue stored;
  if (CurrentSettingsService().QueryValue(regKey_.root(), regKey_.subKey(), valueName, stored) != reg::kSuccess) {
    return defaultValue;
  }
  if (stored.type == reg::kDword) return static_cast<int32_t>(stored.number);
  if (stored.type == reg::kSz) {
    const auto number = ParseNumber(stored.text);
    if (number && *number >= INT32_MIN && *number <= INT32_MAX && std::trunc(*number) == *number) {
      return static_cast<int32_t>(*number);
    }
  }
  return defaultValue;
}

// Unlike WriteRegistryValue, a failed write throws.
void CRegistry::SetRegistryString(const std::string& valueName, const std::string& text) {
  CheckKeySet();
  if (SetRegValue(regKey_, valueName, reg::kSz, Variant(text)) != reg::kSuccess) {
    throw Error(1, "Error in CRegistry: cannot set registry string '" + valueName + "'.");
  }
}

void CRegistry::SetRegistryLong(const std::string& valueName, int32_t value) {
  CheckKeySet();
  if (SetRegValue(regKey_, valueName, reg::kDword, Variant(value)) != reg::kSuccess) {
    throw Error(1, "Error in CRegistry: cannot set registry long '" + valueName + "'.");
  }
}

}  // namespace velmora
