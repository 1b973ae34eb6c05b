// `velmora export FILE.vdat SAMPLE -o RUN.mzML [--overwrite]`: writes one sample
// (numbered from 1) as an indexed mzML file that other tools read. An existing run is
// replaced only with --overwrite, and then whole or not at all.
#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("export", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("export", "Export a sample of a data file to indexed mzML");
  auto file = std::make_shared<std::string>();
  auto sample = std::make_shared<int>(1);
  auto output = std::make_shared<std::string>();
  auto overwrite = std::make_shared<bool>(false);
  cmd->add_option("FILE", *file, ".vdat data file (or mzML run)")->required();
  cmd->add_option("SAMPLE", *sample, "Sample number, from 1")->required();
  cmd->add_option("-o,--output", *output, "Destination mzML file")->required();
  cmd->add_flag("--overwrite", *overwrite, "Replace the destination when it is an existing mzML run");
  cmd->callback([file, sample, output, overwrite] {
    const std::string destination = CheckedOutputPath(*output, FileKind::kMzml,
                                                      *overwrite ? IfExists::kReplace : IfExists::kRefuse, {*file});
    const auto source = data::OpenDataFile(*file);
    const size_t index = data::SampleNumberToIndex(*source, *sample);
    data::ExportMzml(*source, index, destination);
    fmt::print("{} sample {} -> {}\n", source->Path().string(), *sample, destination);
  });
});

}  // namespace
}  // namespace velmora::cli
