// `velmora scripts`: the deliverables the host finds, their classes and members, and
// every plug-in that failed to load with its reason.
#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/host/app/plugin_loader.h"

namespace velmora::cli {
namespace {

// The script name and library of each loaded plug-in are printed, then each class's progId with
// its members. Failures come after all loaded plug-ins.
void ListScripts(const std::string& folder) {
  host::PluginLoader loader;
  std::vector<host::PluginError> failures;
  // An empty folder means the loader's default folder.
  const auto path = folder.empty() ? host::PluginLoader::DefaultPluginFolder() : std::filesystem::path(folder);
  loader.LoadFolder(path, failures);
  fmt::print("Plug-in folder: {}\n", path.string());
  for (const auto& plugin : loader.plugins()) {
    fmt::print("{} (library {})\n", plugin.scriptName, plugin.libraryName);
    for (const auto& cls : plugin.classes) {
      std::string members;
      // The separator goes only between members, giving "a, b, c". A class with no members prints
      // its progId followed by nothing.
      for (const auto& m : cls.members) members += (members.empty() ? "" : ", ") + m;
      fmt::print("  {}: {}\n", cls.progId, members);
    }
  }
  for (const auto& failure : failures) fmt::print("failed: {}\n", failure.description());
  // This is printed only when nothing loaded and nothing failed. Failures alone are reported by
  // their own lines.
  if (loader.plugins().empty() && failures.empty()) fmt::print("no plug-ins found\n");
}

const CommandRegistrar registrar("scripts", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("scripts", "List the registered scripts, their classes and members");
  auto folder = std::make_shared<std::string>();
  cmd->add_option("--plugins", *folder, "Plug-in folder (default: VELMORA_PLUGIN_PATH or the build's plugins/)");
  // An empty option stays empty rather than being resolved, so that ListScripts falls back to the
  // default folder.
  cmd->callback([folder] { ListScripts(folder->empty() ? std::string() : InputPath(*folder)); });
});

}  // namespace
}  // namespace velmora::cli
