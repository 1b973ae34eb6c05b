// `velmora play SESSION -o OUT`: runs a session file headlessly and writes the
// workspace pictures, workspace.json, text panes and the message transcript to OUT.
#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/host/ui/session.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("play", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("play", "Play a session file and save the workspace, pictures and transcript");
  struct Args {
    std::string session;
    std::string output = "out";
    std::string plugins;
  };
  auto args = std::make_shared<Args>();
  cmd->add_option("SESSION", args->session, "session file (docs/sessions.md)")->required();
  cmd->add_option("-o,--output", args->output, "output folder (created when missing)")->capture_default_str();
  cmd->add_option("--plugins", args->plugins, "plug-in folder (default: VELMORA_PLUGIN_PATH or the build's)");
  cmd->callback([args] {
    const std::string output = OutputPath(args->output);
    host::PlaySessionFile(InputPath(args->session), output,
                          args->plugins.empty() ? std::string() : InputPath(args->plugins));
    fmt::print("{}: played; output in {}\n", args->session, output);
  });
});

}  // namespace
}  // namespace velmora::cli
