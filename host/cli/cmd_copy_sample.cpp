// `velmora copy-sample SOURCE SAMPLE -o DEST.vdat`: copies one sample (numbered from
// 1) of a data file to the end of a .vdat (created when missing), as one transaction:
// the destination holds the whole sample or is left as it was. The source is only read.
#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("copy-sample", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("copy-sample", "Copy one sample of a data file to the end of a .vdat");
  auto source = std::make_shared<std::string>();
  auto sample = std::make_shared<int>(1);
  auto output = std::make_shared<std::string>();
  cmd->add_option("SOURCE", *source, ".vdat data file or mzML run")->required();
  cmd->add_option("SAMPLE", *sample, "Sample number, from 1")->required();
  cmd->add_option("-o,--output", *output, "Destination .vdat")->required();
  cmd->callback([source, sample, output] {
    const std::string destination = CheckedOutputPath(*output, FileKind::kDataFile, IfExists::kAppend, {*source});
    const size_t index = data::CopySample(*source, *sample, destination, {},
                                          PercentProgress(fmt::format("copying sample {}", *sample)));
    EndProgress();
    fmt::print("{} sample {} -> {} sample {}\n", *source, *sample, destination, index + 1);
  });
});

}  // namespace
}  // namespace velmora::cli
