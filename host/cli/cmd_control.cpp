// `velmora control RUN --without MZ [--without MZ ...] -o CONTROL.vdat`: a control run
// with known differences, made from a real run (host/data/control_run.h): the same
// scans, minus the chosen ions in the survey scans. LossHunter's control subtraction
// then leaves exactly those compounds.
#include <fmt/format.h>

#include <filesystem>

#include "command_registry.h"
#include "velmora/host/data/control_run.h"
#include "velmora/host/data/data_file.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("control", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("control", "Make a control run: a run's scans without chosen survey ions");
  auto file = std::make_shared<std::string>();
  auto sample = std::make_shared<int>(1);
  auto output = std::make_shared<std::string>();
  auto options = std::make_shared<data::ControlRunOptions>();
  auto overwrite = std::make_shared<bool>(false);
  cmd->add_option("RUN", *file, "mzML run or .vdat data file")->required();
  cmd->add_option("-s,--sample", *sample, "Sample number, from 1")->capture_default_str();
  cmd->add_option("--without", options->removed_mz, "Survey m/z the control lacks (repeat for several)")->required();
  cmd->add_option("--width", options->half_width, "m/z taken out either side of each")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("-o,--output", *output, "Control file to write (.vdat, else mzML)")->required();
  cmd->add_flag("--overwrite", *overwrite, "Replace the destination when it is an existing file of the same kind");
  cmd->callback([file, sample, output, options, overwrite] {
    // A control is a file of its own: an existing one is replaced only when asked.
    const bool vdat = std::filesystem::path(*output).extension() == ".vdat";
    const std::string destination =
        CheckedOutputPath(*output, vdat ? FileKind::kDataFile : FileKind::kMzml,
                          *overwrite ? IfExists::kReplace : IfExists::kRefuse, {*file});
    const auto source = data::OpenDataFile(*file);
    const size_t index = data::SampleNumberToIndex(*source, *sample);
    data::WriteControlRun(*source, index, *options, destination,
                          [](size_t done, size_t total) {
                            ShowProgress(fmt::format("control: {}/{} spectra", done, total));
                            return true;
                          });
    EndProgress();
    fmt::print("{} sample {} without {} ion(s) -> {}\n", source->Path().string(), *sample,
               options->removed_mz.size(), destination);
  });
});

}  // namespace
}  // namespace velmora::cli
