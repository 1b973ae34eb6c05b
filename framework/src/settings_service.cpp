/*
 * Keeps one process-wide SettingsService behind a mutex, so it can be installed, tested for and
 * fetched from any thread. It also names registry roots and builds typed registry values.
 * SetSettingsService must run before CurrentSettingsService, which throws ObjectNotSet while the
 * slot is empty; passing null empties the slot again.
 */
#include "velmora/framework/settings_service.h"

#include <mutex>

#include "velmora/framework/error.h"

namespace velmora {
namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<SettingsService> service;
};

// A function-local static, so the slot and its mutex are built on first use, whatever order static
// objects start in.
Installed& installed() {
  static Installed state;
  return state;
}

}  // namespace

const char* RegistryRootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentUser:
      return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
  }
  return "HKEY_UNKNOWN";
}

RegistryValue RegistryValue::String(std::string text) {
  RegistryValue value;
  value.type = reg::kSz;
  value.text = std::move(text);
  return value;
}

RegistryValue RegistryValue::Dword(uint32_t number) {
  RegistryValue value;
  value.type = reg::kDword;
  value.number = number;
  return value;
}

SettingsService& CurrentSettingsService() {
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  if (!state.service) throw Error::ObjectNotSet();
  return *state.service;
}

void SetSettingsService(std::shared_ptr<SettingsService> service) {
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  state.service = std::move(service);
}

bool HasSettingsService() {
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  return state.service != nullptr;
}

}  // namespace velmora
