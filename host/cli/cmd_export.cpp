// `velmora export FILE.vdat SAMPLE -o RUN.mzML`: writes one sample (numbered from 1)
// as an indexed mzML file that other tools read.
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
  cmd->add_option("FILE", *file, ".vdat data file (or mzML run)")->required();
  cmd->add_option("SAMPLE", *sample, "Sample number, from 1")->required();
  cmd->add_option("-o,--output", *output, "Destination mzML file")->required();
  cmd->callback([file, sample, output] {
    const auto source = data::OpenDataFile(*file);
    const size_t index = data::SampleNumberToIndex(*source, *sample);
    const std::string destination = OutputPath(*output);
    data::ExportMzml(*source, index, destination);
    fmt::print("{} sample {} -> {}\n", source->Path().string(), *sample, destination);
  });
});

}  // namespace
}  // namespace velmora::cli
