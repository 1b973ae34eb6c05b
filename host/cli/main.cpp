// `velmora`: the host's command line front end.
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/framework/error.h"

namespace velmora::cli {
namespace {

std::map<std::string, CommandSetup>& commands() {
  static std::map<std::string, CommandSetup> table;
  return table;
}

}  // namespace

CommandRegistrar::CommandRegistrar(std::string name, CommandSetup setup) {
  commands().emplace(std::move(name), std::move(setup));
}

void SetUpCommands(CLI::App& app) {
  for (auto& [name, setup] : commands()) setup(app);
}

}  // namespace velmora::cli

int main(int argc, char** argv) {
  CLI::App app{"Velmora open host: LC-MS data, Explore workspace and processing scripts"};
  app.require_subcommand(1);
  velmora::cli::SetUpCommands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const velmora::Error& e) {
    fmt::print(stderr, "velmora: {}\n", e.description());
    return 1;
  } catch (const std::exception& e) {
    fmt::print(stderr, "velmora: {}\n", e.what());
    return 1;
  }
  return 0;
}
