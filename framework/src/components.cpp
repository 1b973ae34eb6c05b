/*
 * Keeps one process-wide registry, guarded by a single mutex, of component factories and of
 * running instances, both keyed by name regardless of case. Create copies the factory under the
 * lock and runs it outside, passing the host's Error through and turning any other standard
 * exception, or a null object, into the cannot-create error. CreateObject and GetObject are the
 * script-facing lookups of the two tables.
 */
#include "velmora/framework/components.h"
#include "velmora/framework/names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace velmora {
namespace {

// Programmatic identifiers are case-insensitive.
struct Table {
  std::mutex mutex;
  std::map<std::string, ComponentFactory, IgnoreCaseLess> factories;
  std::map<std::string, Ref<Object>, IgnoreCaseLess> running;
};

Table& table() {
  // A function-local static is built on first use, so a registration made during another file's
  // static initialization still finds the table.
  static Table t;
  return t;
}

}  // namespace

void Components::Register(const std::string& name, ComponentFactory factory) {
  std::lock_guard lock(table().mutex);
  // An existing name, in any case, has its factory replaced; the stored key keeps its first
  // spelling.
  table().factories[name] = std::move(factory);
}

void Components::Unregister(const std::string& name) {
  std::lock_guard lock(table().mutex);
  table().factories.erase(name);
}

bool Components::IsRegistered(const std::string& name) {
  std::lock_guard lock(table().mutex);
  return table().factories.count(name) != 0;
}

std::vector<std::string> Components::RegisteredNames() {
  std::lock_guard lock(table().mutex);
  std::vector<std::string> names;
  for (const auto& [name, factory] : table().factories) names.push_back(name);
  return names;
}

Ref<Object> Components::Create(const std::string& name) {
  ComponentFactory factory;
  {
    std::lock_guard lock(table().mutex);
    auto it = table().factories.find(name);
    if (it == table().factories.end()) throw Error::CannotCreate();
    // The copy lets the lock go; an Unregister meanwhile does not affect this creation.
    factory = it->second;
  }
  // A factory runs outside the lock: creating a component may create others.
  std::shared_ptr<Object> object;
  try {
    object = factory();
  } catch (const Error&) {
    throw;
  } catch (const std::exception&) {
    throw Error::CannotCreate();
  }
  if (!object) throw Error::CannotCreate();
  return Ref<Object>(std::move(object));
}

void Components::SetRunning(const std::string& name, Ref<Object> object) {
  std::lock_guard lock(table().mutex);
  table().running[name] = std::move(object);
}

void Components::ClearRunning(const std::string& name) {
  std::lock_guard lock(table().mutex);
  table().running.erase(name);
}

Ref<Object> Components::Running(const std::string& name) {
  std::lock_guard lock(table().mutex);
  auto it = table().running.find(name);
  // A name whose running object is null counts as not running.
  if (it == table().running.end() || !it->second) throw Error::CannotCreate();
  return it->second;
}

Ref<Object> CreateObject(const std::string& progId) { return Components::Create(progId); }

Ref<Object> GetObject(const std::string& progId) { return Components::Running(progId); }

}  // namespace velmora
