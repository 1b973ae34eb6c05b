// `velmora import RUN.mzML... [--adc TRACE.mzML]... [--method NAME] [-o FILE.vdat]`:
// appends each run as a new sample of a .vdat data file (created when missing), with
// detector-trace files attached as further ADC channels and the acquisition method the
// run was made with recorded. All runs go in as one transaction: a failed import
// leaves the file as it was, and a new file appears only when every run is in it
// (acquisition::ImportRuns, which a session's `import` calls too).
#include <fmt/format.h>

#include <filesystem>

#include "command_registry.h"
#include "velmora/framework/error.h"
#include "velmora/host/acquisition/import_runs.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("import", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("import", "Import an mzML run into a .vdat data file as a new sample");
  auto runs = std::make_shared<std::vector<std::string>>();
  auto output = std::make_shared<std::string>();
  auto method = std::make_shared<std::string>();
  auto traces = std::make_shared<std::vector<std::string>>();
  cmd->add_option("RUN", *runs, "mzML runs (or .vdat files whose samples are all copied), one sample each, in order")
      ->required();
  cmd->add_option("-o,--output", *output, "Destination .vdat (default: the run's name with .vdat)");
  cmd->add_option("--method", *method, "Acquisition method the runs were made with (a method of the project)");
  cmd->add_option("--adc", *traces, "Detector-trace mzML (UV, pressure) attached as the next ADC channels; repeatable")
      ->allow_extra_args(false);
  cmd->callback([runs, output, method, traces] {
    if (runs->size() > 1 && output->empty()) throw Error(err::kInvalidCall, "Several runs go into one file: name it with -o");
    // Without -o the destination is the run's name with .vdat; a .vdat run is thereby
    // its own destination, which the rule for writes refuses.
    const std::string given =
        output->empty() ? std::filesystem::path(InputPath(runs->front())).replace_extension(".vdat").string() : *output;
    acquisition::ImportRequest request{*runs, *traces, OutputPath(given), *method, {}};
    request.progress = [](size_t index, size_t count) {
      return PercentProgress(fmt::format("importing sample {} of {}", index + 1, count));
    };
    const acquisition::ImportResult imported = acquisition::ImportRuns(request);
    EndProgress();
    for (const auto& sample : imported.samples) {
      fmt::print("{} sample {} -> {} sample {} ({} spectra)\n", sample.source, sample.sample + 1, request.destination,
                 sample.index + 1, sample.spectra);
    }
    for (const auto& warning : imported.warnings) fmt::print(stderr, "Warning: {}\n", warning);
    for (const auto& note : imported.notes) fmt::print(stderr, "Note: {}\n", note);
  });
});

}  // namespace
}  // namespace velmora::cli
