#pragma once
// `velmora batch TEMPLATE RUN... -o OUTDIR`: a session template played once per run,
// several at a time, each play a process of its own, then the study table.
//
// Each run's play is `velmora play TEMPLATE -o OUTDIR/.batch-work/<name> --set
// RUN=<run> --sample-hooks <run>` (name: the run file's name without its extension),
// with its output and error written to velmora.log in that folder. A play that ends
// well has its folder renamed to OUTDIR/<name>; so a run folder exists only whole,
// and a later call with the same OUTDIR plays only the runs that have none. A play
// that fails leaves its folder in .batch-work for the user to look at (its
// velmora.log and failed/), and is named in the summary and in OUTDIR/failed.txt.
//
// The scripts' hooks are called as an acquisition batch calls them: BatchStart by
// this process before the first play starts, SampleStart(run, 1) and SampleEnd(run,
// 1) by each play around its session, BatchEnd by this process when the last play
// has ended (docs/sessions.md).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "velmora/host/study/study.h"

namespace velmora::host::study {

struct BatchOptions {
  std::filesystem::path template_file;
  std::vector<std::string> runs;  // paths as given
  std::filesystem::path output;   // OUTDIR
  size_t jobs = 0;                // 0: the processors this process may run on
  std::filesystem::path plugin_folder;  // empty: the default (VELMORA_PLUGIN_PATH or the build's)
  std::string result_name;              // the result file's name in each run folder; empty: found
  std::filesystem::path executable;     // the velmora binary the plays run
  // The progress line: runs done of all, and the runs being played.
  std::function<void(const std::string&)> progress;
};

struct FailedRun {
  std::string run;     // as given
  std::string reason;  // the play's last error line, or how it ended
  std::filesystem::path folder;  // what it left (.batch-work/<name>)
};

// A run that played, but whose reader found something wrong in it (a file cut short):
// its results may lack what was lost.
struct WarnedRun {
  std::string run;  // as given
  size_t warnings = 0;
  std::filesystem::path log;  // the run's velmora.log, which lists them
};

struct BatchReport {
  std::vector<std::string> played;    // runs played now, in the order they ended
  std::vector<WarnedRun> warned;      // of those, the ones the reader warned of
  std::vector<std::string> complete;  // runs whose folder an earlier call left whole
  std::vector<FailedRun> failed;
  std::vector<std::string> hook_failures;  // BatchStart / BatchEnd
  StudySummary study;
  bool study_built = false;
  std::string study_error;  // why the study could not be built
};

// The output folder name of a run (its file name without the extension). Raises,
// before anything runs, for a name that cannot be a folder of the study and a
// column of its table: empty, starting with ".", holding a tab, line break or other
// control character.
std::string RunName(const std::string& run);

// The processors this process may run on.
size_t ProcessorCount();

// Plays every run without a whole folder yet, then builds the study over the run
// folders. Raises (before any play starts) for a missing template, two runs that
// share a name, a run name that cannot be a folder, or an output folder that cannot
// be made; what fails in one run is in the report.
BatchReport RunBatch(const BatchOptions& options);

}  // namespace velmora::host::study
