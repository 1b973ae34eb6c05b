#pragma once
// Loads deliverables (plug-in shared libraries) and registers their classes.
//
// A plug-in exports velmora_plugin_info() (framework plugin.h). The loader checks the
// library can be opened, that it exports the entry point, that it speaks this host's
// API version and that it declares at least one class, and reports each of these
// failures on its own. Each class is registered for CreateObject under
// "LibraryName.ClassName". Libraries stay loaded for the life of the process, since
// objects they created may still be alive anywhere in the host.

#include <filesystem>
#include <string>
#include <vector>

#include "velmora/framework/error.h"

namespace velmora::host {

enum class PluginFailure { NotLoadable, EntryPointMissing, WrongApiVersion, EmptyClassTable };

class PluginError : public Error {
 public:
  PluginError(PluginFailure failure, std::string description);
  PluginFailure failure() const noexcept { return failure_; }

 private:
  PluginFailure failure_;
};

struct PluginClass {
  std::string name;                  // "ProcessClass"
  std::string progId;                // "StdDev.ProcessClass"
  std::vector<std::string> members;  // declared order
};

struct LoadedPlugin {
  std::filesystem::path path;
  std::string scriptName;            // the Script-menu name: file name without "lib" and ".so"
  std::string libraryName;           // type library name, e.g. "StdDev"
  std::vector<PluginClass> classes;
};

class PluginLoader {
 public:
  // Loads one library and registers its classes. Raises PluginError.
  const LoadedPlugin& Load(const std::filesystem::path& library);

  // Loads every lib*.so of a folder in name order. A library that fails is skipped
  // and its error kept in `failures`, so one broken plug-in never hides the others.
  void LoadFolder(const std::filesystem::path& folder, std::vector<PluginError>& failures);

  const std::vector<LoadedPlugin>& plugins() const noexcept { return plugins_; }

  // The plug-in a Script-menu name, library name or ProgID refers to (case-insensitive).
  const LoadedPlugin* FindScript(const std::string& name) const;

  // VELMORA_PLUGIN_PATH when set, else the plugins folder of the build tree that the
  // running executable belongs to (<exe>/../plugins).
  static std::filesystem::path DefaultPluginFolder();

 private:
  std::vector<LoadedPlugin> plugins_;
};

}  // namespace velmora::host
