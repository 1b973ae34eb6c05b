#pragma once
// Creating and attaching to components by name.
//
// The host registers a factory for every component it offers (under its interface
// name, e.g. "MassSpectrum", and under programmatic identifiers such as
// "Velmora.FastXIC") and its running application object ("Velmora.Application").
// Plug-in classes are registered by the host's loader as "Library.Class".
// Names are case-insensitive, as programmatic identifiers are.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velmora/framework/object.h"

namespace velmora {

using ComponentFactory = std::function<std::shared_ptr<Object>()>;

class Components {
 public:
  static void Register(const std::string& name, ComponentFactory factory);
  static void Unregister(const std::string& name);
  static bool IsRegistered(const std::string& name);
  static std::vector<std::string> RegisteredNames();

  // A new component. Raises error 429 when no factory is registered under that
  // name or the factory fails.
  static Ref<Object> Create(const std::string& name);

  // The running object table: GetObject attaches, it never starts anything.
  static void SetRunning(const std::string& name, Ref<Object> object);
  static void ClearRunning(const std::string& name);
  static Ref<Object> Running(const std::string& name);  // raises 429 when absent
};

// CreateObject("Velmora.FastXIC"), CreateObject("LossHunter.FoundMZ"): raises 429.
Ref<Object> CreateObject(const std::string& progId);

// GetObject(, "Velmora.Application"): the running instance; raises 429 when the
// host is not running.
Ref<Object> GetObject(const std::string& progId);

// New<MassSpectrum>(): a new host component of that interface. Each interface names
// itself through `static constexpr const char* kComponentName`. Raises 429 when the
// running host does not provide it, 13 when the factory gives something else.
template <class T>
Ref<T> New() {
  return As<T>(Components::Create(T::kComponentName));
}

}  // namespace velmora
