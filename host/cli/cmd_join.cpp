// `velmora join RUN RUN... -o LONG.vdat`: one long acquisition made of several runs,
// end to end, with baseline before, between and after them (as an instrument records
// many injections into one file). Appended to the .vdat as one new sample.
#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/framework/error.h"
#include "velmora/host/data/join.h"
#include "velmora/host/data/vdat.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("join", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("join", "Join runs end to end, with baseline between them, into one sample of a .vdat");
  auto runs = std::make_shared<std::vector<std::string>>();
  auto output = std::make_shared<std::string>();
  auto options = std::make_shared<data::JoinOptions>();
  cmd->add_option("RUN", *runs, "mzML runs or .vdat files (their first samples), in injection order")->required();
  cmd->add_option("-o,--output", *output, "Destination .vdat")->required();
  cmd->add_option("--gap", options->gap_minutes, "Minutes of baseline before, between and after the runs (default 1)");
  cmd->add_option("--baseline", options->baseline_counts, "TIC of each baseline scan, counts (default 100)");
  cmd->add_option("--name", options->name, "Name of the joined sample (default: the run names joined by +)");
  cmd->callback([runs, output, options] {
    const std::filesystem::path destination = CheckedOutputPath(*output, FileKind::kDataFile, IfExists::kAppend, *runs);
    std::vector<std::shared_ptr<const data::DataFile>> files;
    for (const std::string& run : *runs) files.push_back(data::OpenDataFile(run));
    const auto joined = data::JoinedRuns::Join(files, *options);
    const size_t index = data::AppendSample(*joined, 0, destination, {}, PercentProgress("joining"));
    EndProgress();
    const auto& sample = joined->GetSample(0);
    fmt::print("{} runs -> {} sample {} ({} spectra, {:.3f} to {:.3f} min)\n", files.size(), destination.string(), index + 1,
               sample.Scans().size(), sample.TimeSpan()->first_minutes, sample.TimeSpan()->last_minutes);
    for (size_t r = 0; r < files.size(); ++r) {
      const auto span = files[r]->GetSample(0).TimeSpan();
      fmt::print("  injection {}: {} at {:.3f} to {:.3f} min\n", r + 1, files[r]->Path().filename().string(),
                 span->first_minutes + joined->Offsets()[r], span->last_minutes + joined->Offsets()[r]);
    }
  });
});

}  // namespace
}  // namespace velmora::cli
