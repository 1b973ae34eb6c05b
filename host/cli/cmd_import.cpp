// `velmora import RUN.mzML... [--adc TRACE.mzML]... [--method NAME] [-o FILE.vdat]`:
// appends each run as a new sample of a .vdat data file (created when missing), with
// detector-trace files attached as further ADC channels and the acquisition method the
// run was made with recorded. A failed import leaves the file as it was.
#include <fmt/format.h>

#include <filesystem>

#include "command_registry.h"
#include "velmora/framework/error.h"
#include "velmora/host/acquisition/import_method.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/detector_traces.h"
#include "velmora/host/data/vdat.h"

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
    // A detector trace was recorded beside one injection; which of several runs it
    // belongs to is not something to guess.
    if (runs->size() > 1 && !traces->empty()) {
      throw Error(err::kInvalidCall, "--adc attaches a detector trace to one run: import the runs one at a time");
    }
    const auto method_name = acquisition::ImportMethodName(*method);
    for (const std::string& run : *runs) {
      const auto source = data::OpenDataFile(run);
      std::filesystem::path destination = output->empty() ? std::filesystem::path(source->Path()).replace_extension(".vdat")
                                                          : std::filesystem::path(OutputPath(*output));
      // Appending a file to itself would double its samples on every run.
      std::error_code ec;
      if (std::filesystem::equivalent(source->Path(), destination, ec)) {
        throw Error(data::kCannotWrite, "Cannot import " + source->Path().string() +
                                            " into itself; name another destination with -o");
      }
      // Read and checked before anything is written.
      const auto attached = data::DetectorTracesFor(*source, {traces->begin(), traces->end()});
      for (size_t s = 0; s < source->SampleCount(); ++s) {
        const auto progress = PercentProgress(fmt::format("importing sample {}", s + 1));
        const size_t index =
            method_name ? data::AppendSampleWithMethod(*source, s, destination, *method_name, progress, attached.channels)
                        : data::AppendSample(*source, s, destination, {}, progress, attached.channels);
        EndProgress();
        fmt::print("{} sample {} -> {} sample {} ({} spectra)\n", source->Path().string(), s + 1, destination.string(),
                   index + 1, source->GetSample(s).Scans().size());
      }
      for (const auto& w : source->Warnings()) fmt::print(stderr, "Warning: {}\n", w);
      for (const auto& note : attached.notes) fmt::print(stderr, "Note: {}\n", note);
    }
    if (const auto missing = acquisition::MissingMethodWarning(method_name)) fmt::print(stderr, "Warning: {}\n", *missing);
  });
});

}  // namespace
}  // namespace velmora::cli
