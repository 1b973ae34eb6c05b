// `velmora info FILE`: samples, experiments (scan types, mass ranges), cycles and
// time span of an mzML run or a .vdat data file.
#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/describe.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("info", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("info", "Describe a data file: samples, experiments, cycles, time span");
  auto path = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "mzML run or .vdat data file")->required();
  cmd->callback([path] { fmt::print("{}", data::DescribeDataFile(*data::OpenDataFile(*path))); });
});

}  // namespace
}  // namespace velmora::cli
