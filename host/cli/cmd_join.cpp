// `velmora join RUN RUN... -o LONG.vdat`: one long acquisition made of several runs,
// end to end, with baseline before, between and after them (as an instrument records
// many injections into one file). Appended to the .vdat as one new sample.
#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/host/data/join.h"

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
    const auto joined = data::JoinInto(*runs, CheckedOutputPath(*output, FileKind::kDataFile, IfExists::kAppend, *runs),
                                       *options, PercentProgress("joining"));
    EndProgress();
    for (const auto& line : joined.summary) fmt::print("{}\n", line);
  });
});

}  // namespace
}  // namespace velmora::cli
