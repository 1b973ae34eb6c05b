// `velmora play SESSION -o OUT [--set NAME=VALUE]...`: runs a session file headlessly
// and writes the workspace pictures, workspace.json, text panes and the message
// transcript to OUT. A template of `velmora batch` plays on its own with the values
// batch would give it (--set RUN=PATH), which is how a workflow engine runs one run.
#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/framework/error.h"
#include "velmora/host/ui/session.h"

namespace velmora::cli {
namespace {

// NAME=VALUE, NAME of capital letters, digits and '_', as a session writes $NAME.
std::pair<std::string, std::string> SplitSetting(const std::string& setting) {
  const auto equals = setting.find('=');
  const std::string name = setting.substr(0, equals);
  bool valid = equals != std::string::npos && !name.empty();
  for (const char ch : name) valid = valid && ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_');
  if (!valid) {
    throw Error(err::kInvalidCall, "--set takes NAME=VALUE with NAME in capitals, as the session writes $NAME (" +
                                       std::string("--set RUN=a.mzML), not '") + setting + "'");
  }
  if (name == "OUT" || name == "DATA") {
    throw Error(err::kInvalidCall, "$" + name + " is not set with --set: $OUT is the output folder (-o) and " +
                                       "$DATA the project's data folder");
  }
  return {name, setting.substr(equals + 1)};
}

const CommandRegistrar registrar("play", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("play", "Play a session file and save the workspace, pictures and transcript");
  struct Args {
    std::string session;
    std::string output = "out";
    std::string plugins;
    std::vector<std::string> settings;
    std::string sample;
  };
  auto args = std::make_shared<Args>();
  cmd->add_option("SESSION", args->session, "session file (docs/sessions.md)")->required();
  cmd->add_option("-o,--output", args->output, "output folder (created when missing)")->capture_default_str();
  cmd->add_option("--plugins", args->plugins, "plug-in folder (default: VELMORA_PLUGIN_PATH or the build's)");
  // One NAME=VALUE per --set, so that a value never swallows the words after it.
  cmd->add_option("--set", args->settings, "NAME=VALUE: the session's words $NAME stand for VALUE (--set RUN=a.mzML)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd->add_option("--sample-hooks", args->sample,
                  "call SampleStart and SampleEnd of the scripts with this data file (sample 1) around the play, "
                  "as a run of a batch");
  cmd->callback([args] {
    host::PlayFileOptions options;
    if (!args->plugins.empty()) options.plugin_folder = InputPath(args->plugins);
    for (const auto& setting : args->settings) {
      auto [name, value] = SplitSetting(setting);
      options.values[name] = std::move(value);
    }
    if (!args->sample.empty()) options.sample_file = args->sample;
    // On stderr as they come, so that a batch's record of the run (its velmora.log)
    // says the run was damaged, while the play goes on.
    options.warned = [](const std::string& warning) { fmt::print(stderr, "{}\n", warning); };
    const std::string output = OutputPath(args->output);
    host::PlaySessionFile(InputPath(args->session), output, options);
    fmt::print("{}: played; output in {}\n", args->session, output);
  });
});

}  // namespace
}  // namespace velmora::cli
