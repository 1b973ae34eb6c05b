// `velmora`: the host's command line front end.
#include <malloc.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "command_registry.h"
#include "exit_status.h"
#include "velmora/framework/error.h"
#include "velmora/framework/paths.h"
#include "velmora/host/platform/platform.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "unknown"
#endif

namespace velmora::cli {
namespace {

std::map<std::string, CommandSetup>& commands() {
  static std::map<std::string, CommandSetup> table;
  return table;
}

bool g_progress_line_open = false;

}  // namespace

CommandRegistrar::CommandRegistrar(std::string name, CommandSetup setup) {
  commands().emplace(std::move(name), std::move(setup));
}

void SetUpCommands(CLI::App& app) {
  for (auto& [name, setup] : commands()) setup(app);
}

void ShowProgress(const std::string& text) {
  // Blanks after the text wipe what a longer earlier text left on the line.
  fmt::print(stderr, "\r{:<40}", text);
  std::fflush(stderr);
  g_progress_line_open = true;
}

void EndProgress() {
  if (!g_progress_line_open) return;
  fmt::print(stderr, "\n");
  g_progress_line_open = false;
}

std::function<bool(size_t, size_t)> PercentProgress(std::string what) {
  return [what = std::move(what), last_percent = size_t{101}](size_t done, size_t total) mutable {
    const size_t percent = total ? done * 100 / total : 100;
    if (percent / 10 != last_percent / 10) ShowProgress(fmt::format("{}: {}%", what, percent));
    last_percent = percent;
    return true;
  };
}

std::string InputPath(const std::string& given) { return ResolvePath(given); }
std::string OutputPath(const std::string& given) {
  // A command that writes works in the host's home as the host does: a fresh home is
  // given its folders (the current project's Data folder among them) first.
  static const bool prepared = [] {
    host::PrepareVelmoraHome();
    return true;
  }();
  static_cast<void>(prepared);
  return ResolvePathForWriting(given);
}

std::string CheckedOutputPath(const std::string& given, FileKind kind, IfExists ifExists,
                              const std::vector<std::string>& sources) {
  WriteRequest request{OutputPath(given), kind, ifExists, {}};
  for (const std::string& source : sources) request.sources.push_back(InputPath(source));
  CheckWrite(request);
  return request.destination;
}

// A first word that is no command and no option would otherwise be reported as an
// unexpected argument without saying that commands are what was expected.
std::optional<std::string> UnknownCommand(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return std::nullopt;
  const std::string word = argv[1];
  if (commands().contains(word)) return std::nullopt;
  std::string known;
  for (const auto& [name, setup] : commands()) known += (known.empty() ? "" : ", ") + name;
  return "unknown command '" + word + "'; the commands are " + known + " (velmora --help describes them)";
}

}  // namespace velmora::cli

int main(int argc, char** argv) {
  // The allocator's defaults hand freed memory back to the system as soon as 128 KiB
  // lie free at the top of the heap, and map blocks above a moving threshold of their
  // own. The data files' database engine allocates and frees a few hundred KiB of
  // scratch for every page it splits while writing a file (64 KiB pages), so each
  // split took fresh pages from the kernel: copying a sample spent most of its time
  // in page faults (2.3 s against 1.1 s for ten samples of the benchmark run). Up to
  // 64 MiB of freed memory now stays with the process, and only blocks from 4 MiB
  // up are mapped separately.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  CLI::App app{"Velmora open host: LC-MS data, Explore workspace and processing scripts"};
  app.add_flag_callback(
      "--version",
      [] {
        fmt::print("velmora {}\n", VELMORA_VERSION);
        throw CLI::Success();
      },
      "Print the version and exit");
  app.require_subcommand(1);
  velmora::cli::SetUpCommands(app);
  if (const auto unknown = velmora::cli::UnknownCommand(argc, argv)) {
    fmt::print(stderr, "velmora: {}\n", *unknown);
    return velmora::cli::kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    velmora::cli::EndProgress();
    // A command that printed its findings and failed (info on a damaged run) names its
    // status itself; --help and --version end the parse with a "success" of status 0.
    if (dynamic_cast<const CLI::RuntimeError*>(&e) != nullptr) return e.get_exit_code();
    return app.exit(e) == 0 ? 0 : velmora::cli::kExitUsage;
  } catch (const velmora::Error& e) {
    velmora::cli::EndProgress();
    fmt::print(stderr, "velmora: {}\n", e.description());
    return velmora::cli::ExitStatusOf(e.kind());
  } catch (const std::exception& e) {
    velmora::cli::EndProgress();
    fmt::print(stderr, "velmora: {}\n", e.what());
    return velmora::cli::ExitStatusOf(velmora::ErrorFromException(e, "velmora").kind());
  }
  return 0;
}
