/*
 * Turns plug-in shared libraries into registered, creatable classes. Load opens one library, calls
 * its velmora_plugin_info entry point, checks the returned table step by step, and registers one
 * factory per class before recording the library in plugins_. LoadFolder picks a folder's lib*.so
 * files, loads them in sorted order and collects each PluginError instead of stopping. FindScript
 * resolves Script-menu names, library names and ProgIDs against plugins_.
 */
#include "velmora/host/app/plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/plugin.h"

namespace velmora::host {
namespace {

// Gives the file name without its extension and a leading "lib": "/opt/plugins/libStdDev.so" gives
// "StdDev", while "good.so" stays "good".
std::string ScriptNameOf(const std::filesystem::path& library) {
  std::string stem = library.stem().string();
  if (stem.rfind("lib", 0) == 0) stem.erase(0, 3);
  return stem;
}

}  // namespace

PluginError::PluginError(PluginFailure failure, std::string description)
    : Error(err::kCannotCreate, std::move(description)), failure_(failure) {}

const LoadedPlugin& PluginLoader::Load(const std::filesystem::path& library) {
  const std::string path = library.string();
  // RTLD_NOW resolves every symbol at open, so a library with unresolved symbols fails here as
  // NotLoadable instead of at a later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw PluginError(PluginFailure::NotLoadable,
                      fmt::format("Plug-in {} cannot be loaded: {}", path, why ? why : "unknown reason"));
  }
  auto info_fn = reinterpret_cast<VelmoraPluginInfoFn>(dlsym(handle, "velmora_plugin_info"));
  if (info_fn == nullptr) {
    // Each rejection closes the handle and throws before anything is registered or added to
    // plugins_, so a failed Load leaves the loader as it was.
    dlclose(handle);
    throw PluginError(PluginFailure::EntryPointMissing,
                      fmt::format("Plug-in {} does not export velmora_plugin_info", path));
  }
  const VelmoraPluginInfo* info = info_fn();
  if (info == nullptr || info->apiVersion != VELMORA_PLUGIN_API_VERSION) {
    const unsigned version = info ? info->apiVersion : 0u;
    dlclose(handle);
    throw PluginError(PluginFailure::WrongApiVersion,
                      fmt::format("Plug-in {} is built for plug-in API version {}; this host speaks version {}",
                                  path, version, VELMORA_PLUGIN_API_VERSION));
  }
  if (info->classes == nullptr || info->classCount == 0 || info->libraryName == nullptr ||
      *info->libraryName == '\0') {
    dlclose(handle);
    throw PluginError(PluginFailure::EmptyClassTable,
                      fmt::format("Plug-in {} declares no creatable classes", path));
  }

  LoadedPlugin plugin;
  plugin.path = library;
  plugin.scriptName = ScriptNameOf(library);
  plugin.libraryName = info->libraryName;
  for (uint32_t i = 0; i < info->classCount; ++i) {
    const VelmoraClassInfo& cls = info->classes[i];
    PluginClass entry;
    entry.name = cls.name;
    entry.progId = plugin.libraryName + "." + entry.name;
    for (uint32_t m = 0; m < cls.memberCount; ++m) entry.members.emplace_back(cls.members[m]);
    auto create = cls.create;
    // Each CreateObject call runs the plug-in's create function anew and wraps the result in a
    // shared_ptr, so every call yields a fresh instance.
    Components::Register(entry.progId, [create]() -> std::shared_ptr<Object> {
      return std::shared_ptr<Automation>(create());
    });
    plugin.classes.push_back(std::move(entry));
  }
  // The handle is deliberately never closed: see the header.
  plugins_.push_back(std::move(plugin));
  // Points into plugins_ and stays valid only until the next Load, which may reallocate the
  // vector.
  return plugins_.back();
}

void PluginLoader::LoadFolder(const std::filesystem::path& folder, std::vector<PluginError>& failures) {
  std::error_code ec;
  std::vector<std::filesystem::path> libraries;
  // With an error code, a missing or unreadable folder ends the loop at once and is then reported
  // as a single NotLoadable failure. Names like "README.txt" or "libx.so.1" fail the filter and
  // are skipped without a report.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const auto name = entry.path().filename().string();
    if (entry.is_regular_file() && name.rfind("lib", 0) == 0 && entry.path().extension() == ".so") {
      libraries.push_back(entry.path());
    }
  }
  if (ec) {
    failures.emplace_back(PluginFailure::NotLoadable,
                          fmt::format("Plug-in folder {} cannot be read: {}", folder.string(), ec.message()));
    return;
  }
  // Sorting by path gives name order, so "libAHollow.so" loads before "libVelmoraTest.so", and
  // failures and FindScript matches follow that order.
  std::sort(libraries.begin(), libraries.end());
  for (const auto& library : libraries) {
    try {
      Load(library);
    } catch (const PluginError& e) {
      failures.push_back(e);
    }
  }
}

const LoadedPlugin* PluginLoader::FindScript(const std::string& name) const {
  for (const auto& plugin : plugins_) {
    // The first plug-in in load order that matches wins, and its Script-menu and library names are
    // tried before its classes' ProgIDs.
    if (EqualsIgnoreCase(plugin.scriptName, name) || EqualsIgnoreCase(plugin.libraryName, name)) return &plugin;
    for (const auto& cls : plugin.classes) {
      if (EqualsIgnoreCase(cls.progId, name)) return &plugin;
    }
  }
  return nullptr;
}

std::filesystem::path PluginLoader::DefaultPluginFolder() {
  if (const char* env = std::getenv("VELMORA_PLUGIN_PATH"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "plugins";
  // An executable at /opt/build/bin/velmora gives /opt/build/plugins; if the link cannot be read,
  // the relative "plugins" is used from the current directory.
  return exe.parent_path().parent_path() / "plugins";
}

}  // namespace velmora::host
