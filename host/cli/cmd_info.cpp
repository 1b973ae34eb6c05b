// `velmora info FILE`: samples, experiments (scan types, mass ranges), cycles and
// time span of an mzML run or a .vdat data file.
#include <fmt/format.h>

#include "command_registry.h"
#include "exit_status.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/describe.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("info", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("info", "Describe a data file: samples, experiments, cycles, time span");
  auto path = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "mzML run or .vdat data file")->required();
  cmd->callback([path] {
    const auto file = data::OpenDataFile(*path);
    // Every spectrum is read, so that damaged arrays and a recorded TIC that is not
    // the stored peaks' are found here rather than in a script's result.
    std::vector<data::SpectraCheck> checks;
    bool damaged = false;
    for (size_t s = 0; s < file->SampleCount(); ++s) {
      checks.push_back(data::CheckSpectra(*file, s));
      damaged = damaged || checks.back().unreadable > 0;
    }
    fmt::print("{}", data::DescribeDataFile(*file, &checks));
    if (damaged) throw CLI::RuntimeError(ExitStatusOf(ErrorKind::kUnreadable));
  });
});

}  // namespace
}  // namespace velmora::cli
