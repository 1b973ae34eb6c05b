// `velmora method new|show`: makes an acquisition method or prints one, so a user
// need not write the JSON by hand (host/acquisition/method_command.h).
#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/host/acquisition/method_command.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("method", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("method", "Make (new) or print (show) an acquisition method (.vmth)");
  cmd->footer(acquisition::MethodCommandUsage());
  auto words = std::make_shared<std::vector<std::string>>();
  // The words go to the one parser the session player's `method` verb uses as well.
  cmd->allow_extras();
  cmd->prefix_command();
  cmd->callback([cmd, words] {
    *words = cmd->remaining();
    fmt::print("{}", acquisition::RunMethodCommand(*words));
  });
});

}  // namespace
}  // namespace velmora::cli
