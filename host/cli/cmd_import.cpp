// `velmora import RUN.mzML... [-o FILE.vdat]`: appends each run as a new sample of a
// .vdat data file (created when missing). A failed import leaves the file as it was.
// `--method NAME` records the acquisition method the run was made with.
#include <fmt/format.h>

#include <filesystem>

#include "command_registry.h"
#include "velmora/framework/error.h"
#include "velmora/host/acquisition/import_method.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("import", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("import", "Import an mzML run into a .vdat data file as a new sample");
  auto runs = std::make_shared<std::vector<std::string>>();
  auto output = std::make_shared<std::string>();
  auto method = std::make_shared<std::string>();
  cmd->add_option("RUN", *runs, "mzML runs (or .vdat files whose samples are all copied), one sample each, in order")
      ->required();
  cmd->add_option("-o,--output", *output, "Destination .vdat (default: the run's name with .vdat)");
  cmd->add_option("--method", *method, "Acquisition method the runs were made with (a method of the project)");
  cmd->callback([runs, output, method] {
    if (runs->size() > 1 && output->empty()) throw Error(err::kInvalidCall, "Several runs go into one file: name it with -o");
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
      for (size_t s = 0; s < source->SampleCount(); ++s) {
        size_t last_percent = 101;
        const auto progress = [&](size_t done, size_t total) {
          const size_t percent = total ? done * 100 / total : 100;
          if (percent / 10 != last_percent / 10) ShowProgress(fmt::format("importing sample {}: {}%", s + 1, percent));
          last_percent = percent;
          return true;
        };
        const size_t index = method_name
                                 ? data::AppendSampleWithMethod(*source, s, destination, *method_name, progress)
                                 : data::AppendSample(*source, s, destination, {}, progress);
        EndProgress();
        fmt::print("{} sample {} -> {} sample {} ({} spectra)\n", source->Path().string(), s + 1, destination.string(),
                   index + 1, source->GetSample(s).Scans().size());
      }
      for (const auto& w : source->Warnings()) fmt::print(stderr, "Warning: {}\n", w);
    }
    if (const auto missing = acquisition::MissingMethodWarning(method_name)) fmt::print(stderr, "Warning: {}\n", *missing);
  });
});

}  // namespace
}  // namespace velmora::cli
