#pragma once
// CRegistry: one open registry key whose named values are read and written, with
// the fixed error messages the scripts show.
//
// One instance serves one routine: created, initialised, used and released. Both of
// the scripts' forms are here:
// - Init(rootKey, subKey, readOnly): root selector 0, 1 or 2 (classes root, current
//   user, local machine), read-only or read-write;
// - Init(currentUser, subKey): current user or local machine, always read-write,
//   with its own "Cannot open registry key '...'." message.
// Both create the key when it is missing. Every failure raises error 1, but for a
// store file damaged by hand: opening it read-only succeeds and every value reads as
// its default, while opening it for writing raises the store's own error 321, which
// names the file and the line.

#include <cstdint>
#include <string>

#include "velmora/framework/settings.h"

namespace velmora {

class CRegistry {
 public:
  // Root selectors of Init.
  static constexpr int32_t RootKeyClassesRoot = 0;
  static constexpr int32_t RootKeyCurrentUser = 1;
  static constexpr int32_t RootKeyLocalMachine = 2;

  CRegistry() = default;
  ~CRegistry() { CloseKey(); }
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // Closes any open key, then creates-or-opens subKey under the selected root:
  // read access only when readOnly, else read, set-value and create-sub-key access.
  // Raises error 1 "Cannot open registry key <root> -'<subKey>'." on failure.
  void Init(int32_t rootKey, const std::string& subKey, bool readOnly);
  // The read-write form: HKEY_CURRENT_USER when currentUser, else HKEY_LOCAL_MACHINE.
  // Raises error 1 "Cannot open registry key '<subKey>'." on failure.
  void Init(bool currentUser, const std::string& subKey);
  // A root selector without a read-only flag is a mistake the bool form would
  // otherwise swallow silently.
  void Init(int32_t rootKey, const std::string& subKey) = delete;

  // True while a key is open.
  bool RegKeyExists() const noexcept { return regKey_.IsOpen(); }

  // The stored text, or the default when the value is missing or does not fit the
  // 1024-character buffer. A 32-bit number reads as its decimal digits.
  std::string GetRegistryString(const std::string& valueName, const std::string& defaultText);
  // The stored number, or the default when the value is missing. A string value
  // holding a whole number reads as that number; any other text gives the default.
  int32_t GetRegistryLong(const std::string& valueName, int32_t defaultValue);

  // Raise error 1 "Error in CRegistry: cannot set registry string|long '<name>'."
  // when the registry refuses (a read-only key, a store this user may not write).
  void SetRegistryString(const std::string& valueName, const std::string& text);
  void SetRegistryLong(const std::string& valueName, int32_t value);

 private:
  void CloseKey() noexcept { regKey_.Close(); }
  void CheckKeySet() const;

  RegKey regKey_;
};

}  // namespace velmora
