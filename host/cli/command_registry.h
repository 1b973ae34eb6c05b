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
// to stderr and exits with the status of its kind (exit_status.h).

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "velmora/framework/write_rule.h"

namespace velmora::cli {

using CommandSetup = std::function<void(CLI::App& app)>;

class CommandRegistrar {
 public:
  CommandRegistrar(std::string name, CommandSetup setup);
};

// In registration name order.
void SetUpCommands(CLI::App& app);

// Progress of long work on stderr: one line, rewritten in place. Whatever is printed
// next (a warning, the error that ends the command) must start a line of its own, so
// EndProgress ends an open progress line and does nothing otherwise; main calls it
// before it prints an error.
void ShowProgress(const std::string& text);
void EndProgress();
// A progress function for a long copy (the data layer's ProgressFn): "`what`: N%",
// shown at every tenth of the work rather than for each of thousands of spectra.
std::function<bool(size_t done, size_t total)> PercentProgress(std::string what);

// A path the user gave for a file a command reads: the system's path resolved
// ("C:\runs\a.mzML" is a file of the emulated drive C, as everywhere in the host).
std::string InputPath(const std::string& given);
// The same for a file a command writes; the emulated drive's root is created when
// missing, as the settings stores do, so "C:\x.vdat" works in a fresh home.
std::string OutputPath(const std::string& given);
// OutputPath for a file of `kind`, checked by the host's one rule for writes
// (velmora/framework/write_rule.h) before the command reads or writes anything:
// never one of `sources` (paths as the user gave them), never a read-only file or
// folder, never a file of another kind; an existing file is appended to or replaced
// as `ifExists` says (a command replaces a data file only with --overwrite).
std::string CheckedOutputPath(const std::string& given, FileKind kind, IfExists ifExists,
                              const std::vector<std::string>& sources);

}  // namespace velmora::cli
