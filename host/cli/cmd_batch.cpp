// `velmora batch TEMPLATE RUN... -o OUTDIR [--jobs N]`: plays a session template once
// per run, N at a time, each in a process of its own, into OUTDIR/<run name>/, then
// gathers the runs' LossHunter results into OUTDIR/study.tsv and study.png.
// `velmora study OUTDIR` gathers them again from the run folders.
#include <filesystem>

#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/framework/error.h"
#include "velmora/host/study/batch.h"

namespace velmora::cli {
namespace {

// Picks the noun by count, so Runs(1) gives "1 run" and Runs(3) gives "3 runs".
std::string Runs(size_t count) { return std::to_string(count) + (count == 1 ? " run" : " runs"); }

// Shared by batch and study: notes come first, then one summary line naming both outputs in the
// folder, with "precursor" or "precursors" chosen by the row count.
void PrintStudy(const host::study::StudySummary& summary, const std::string& folder) {
  for (const auto& note : summary.notes) fmt::print("note: {}\n", note);
  fmt::print("study: {} {} in {}: {}/study.tsv and {}/study.png\n", summary.rows,
             summary.rows == 1 ? "precursor" : "precursors", Runs(summary.runs), folder, folder);
}

const CommandRegistrar batch_registrar("batch", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("batch", "Play a session template once per run, several at a time, and gather the "
                                          "runs' LossHunter results into study.tsv");
  struct Args {
    std::string template_file;
    std::vector<std::string> runs;
    std::string output;
    // Zero stays only when -j is not given, since the PositiveNumber check rejects a given 0; the
    // zero is handed on to RunBatch as it is.
    size_t jobs = 0;
    std::string plugins;
    std::string result;
  };
  // CLI11 binds options to references, so the storage lives on the heap and the callback holds it
  // by value, keeping it alive after this setup lambda returns.
  auto args = std::make_shared<Args>();
  cmd->add_option("TEMPLATE", args->template_file, "session template: $RUN is the run, $OUT its output folder")
      ->required();
  cmd->add_option("RUN", args->runs, "runs (mzML or .vdat); each gets OUTDIR/<file name without extension>/")
      ->required();
  cmd->add_option("-o,--output", args->output, "study folder")->required();
  cmd->add_option("-j,--jobs", args->jobs, "runs played at a time (default: the number of processors)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--plugins", args->plugins, "plug-in folder (default: VELMORA_PLUGIN_PATH or the build's)");
  cmd->add_option("--result", args->result,
                  "name of the result file in each run folder (default: its one text file that is not the player's)");
  cmd->callback([args] {
    host::study::BatchOptions options;
    options.template_file = InputPath(args->template_file);
    for (const auto& run : args->runs) options.runs.push_back(InputPath(run));
    options.output = OutputPath(args->output);
    options.jobs = args->jobs;
    // With no --plugins the plug-in folder stays unset, leaving the choice to RunBatch.
    if (!args->plugins.empty()) options.plugin_folder = InputPath(args->plugins);
    options.result_name = args->result;
    // The running binary's own path, read from Linux's /proc; each run's separate process is
    // started from it, and read_symlink throws where /proc is missing.
    options.executable = std::filesystem::read_symlink("/proc/self/exe");
    options.progress = ShowProgress;
    const auto report = host::study::RunBatch(options);
    // Progress lines are written during RunBatch, so the progress display is ended before the
    // report is printed.
    EndProgress();
    // For example, five runs with three played, one already complete and one failed print "5 runs:
    // 3 played, 1 already complete, 1 failed".
    fmt::print("{}: {} played, {} already complete, {} failed\n", Runs(options.runs.size()), report.played.size(),
               report.complete.size(), report.failed.size());
    for (const auto& failure : report.hook_failures) fmt::print(stderr, "velmora: {}\n", failure);
    for (const auto& warned : report.warned) {
      fmt::print("warning: {}: the reader found {} thing{} wrong in it; see {}\n", warned.run, warned.warnings,
                 warned.warnings == 1 ? "" : "s", warned.log.string());
    }
    for (const auto& failure : report.failed) {
      fmt::print("failed: {}: {} (what it left: {})\n", failure.run, failure.reason, failure.folder.string());
    }
    if (!report.failed.empty()) fmt::print("the failed runs are listed in {}/failed.txt\n", options.output.string());
    if (report.study_built) PrintStudy(report.study, options.output.string());
    if (!report.study_error.empty()) fmt::print(stderr, "velmora: no study table: {}\n", report.study_error);
    // Thrown only after everything is printed, so the process exits with 1 when any run failed or
    // no study table was built.
    if (!report.failed.empty() || !report.study_built) throw CLI::RuntimeError(1);
  });
});

const CommandRegistrar study_registrar("study", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("study", "Gather the LossHunter results of a batch's run folders into study.tsv "
                                          "and study.png again");
  // Heap-held for the same reason as batch's Args: the bound strings must outlive this lambda.
  auto folder = std::make_shared<std::string>();
  auto result = std::make_shared<std::string>();
  cmd->add_option("OUTDIR", *folder, "the study folder that `velmora batch` wrote")->required();
  cmd->add_option("--result", *result,
                  "name of the result file in each run folder (default: its one text file that is not the player's)");
  cmd->callback([folder, result] {
    // One resolved path is both read from and printed, so the message names the folder actually
    // used.
    const std::string path = OutputPath(*folder);
    PrintStudy(host::study::BuildStudy(path, *result), path);
  });
});

}  // namespace
}  // namespace velmora::cli
