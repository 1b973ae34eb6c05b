#pragma once
// Subcommands of `velmora` register themselves, one file each, so that the areas of
// the host add their commands without touching a shared list.
//
//   static velmora::cli::CommandRegistrar reg("info", [](CLI::App& app) {
//     auto* cmd = app.add_subcommand("info", "...");
//     ...
//     cmd->callback([] { ... });
//   });
//
// A callback reports failure by throwing velmora::Error; main prints its description
// to stderr and exits with status 1.

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

namespace velmora::cli {

using CommandSetup = std::function<void(CLI::App& app)>;

class CommandRegistrar {
 public:
  CommandRegistrar(std::string name, CommandSetup setup);
};

// In registration name order.
void SetUpCommands(CLI::App& app);

}  // namespace velmora::cli
