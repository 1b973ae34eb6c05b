// `velmora import RUN.mzML... [--adc TRACE.mzML]... [--method NAME] [-o FILE.vdat]`:
// appends each run as a new sample of a .vdat data file (created when missing), with
// detector-trace files attached as further ADC channels and the acquisition method the
// run was made with recorded. All runs go in as one transaction: a failed import
// leaves the file as it was, and a new file appears only when every run is in it.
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
    std::vector<std::string> read = *runs;
    read.insert(read.end(), traces->begin(), traces->end());
    // Without -o the destination is the run's name with .vdat; a .vdat run is thereby
    // its own destination, which the rule refuses.
    const std::string given =
        output->empty() ? std::filesystem::path(InputPath(runs->front())).replace_extension(".vdat").string() : *output;
    const std::string destination = CheckedOutputPath(given, FileKind::kDataFile, IfExists::kAppend, read);

    // Every run is opened, its traces read and its samples checked before anything is
    // written; then all samples go in as one transaction, so a failed import leaves
    // the destination as it was.
    std::vector<std::shared_ptr<const data::DataFile>> sources;
    for (const std::string& run : *runs) sources.push_back(data::OpenDataFile(run));
    const auto attached = data::DetectorTracesFor(*sources.front(), {traces->begin(), traces->end()});
    std::vector<data::SampleCopy> copies;
    size_t total = 0;
    for (const auto& source : sources) {
      if (source->SampleCount() == 0) {
        throw Error(data::kBadData, "Cannot import " + source->Path().string() + ": it holds no sample");
      }
      total += source->SampleCount();
    }
    for (const auto& source : sources) {
      for (size_t s = 0; s < source->SampleCount(); ++s) {
        data::SampleCopy copy;
        copy.source = source.get();
        copy.sample = s;
        copy.acquisition_method = method_name;
        if (source == sources.front()) copy.attached = attached.channels;
        copy.progress = PercentProgress(fmt::format("importing sample {} of {}", copies.size() + 1, total));
        copies.push_back(std::move(copy));
      }
    }
    const std::vector<size_t> indices = data::AppendSamples(copies, destination);
    EndProgress();
    for (size_t i = 0; i < copies.size(); ++i) {
      const data::DataFile& source = *copies[i].source;
      fmt::print("{} sample {} -> {} sample {} ({} spectra)\n", source.Path().string(), copies[i].sample + 1, destination,
                 indices[i] + 1, source.GetSample(copies[i].sample).Scans().size());
    }
    for (const auto& source : sources) {
      for (const auto& w : source->Warnings()) fmt::print(stderr, "Warning: {}\n", w);
    }
    for (const auto& note : attached.notes) fmt::print(stderr, "Note: {}\n", note);
    if (const auto missing = acquisition::MissingMethodWarning(method_name)) fmt::print(stderr, "Warning: {}\n", *missing);
  });
});

}  // namespace
}  // namespace velmora::cli
