/*
 * Runs a batch. First it makes every check that could stop the whole batch, before any play
 * starts, and takes an exclusive lock on the output folder. It then splits the runs into those
 * that already have a whole folder and those still to play. It starts `velmora play` child
 * processes up to the job count, reaps each one with waitpid, and renames a play's work folder
 * into place when the play exits with 0. A HostRuntime in this process calls BatchStart and
 * BatchEnd around the plays, and failures go to the report and to failed.txt. BuildStudy then
 * gathers the run folders, and its error is kept in the report rather than raised.
 */
#include "velmora/host/study/batch.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"
#include "velmora/host/app/host_runtime.h"
#include "velmora/host/ui/scripted_ui.h"
#include "velmora/host/ui/session.h"

// posix_spawn hands this process's own environment to each play.
extern char** environ;

namespace velmora::host::study {

namespace fs = std::filesystem;

namespace {

// Raised as kInvalidCall for requests the user must correct, such as a bad run name, two runs with
// one name, or a template without $RUN.
[[noreturn]] void Refuse(const std::string& what) { throw Error(err::kInvalidCall, what); }

// Plays run in folders under OUTDIR/.batch-work. The leading dot keeps RunFolders from taking them
// as run folders.
constexpr const char* kWorkFolder = ".batch-work";
// Holds a play's stdout and stderr together. FailureReason and the warning count both read it.
constexpr const char* kLogName = "velmora.log";

// What ended a play that failed, in the words of its own last error line
// ("velmora: run.session:3: ..."), else how the process ended.
std::string FailureReason(const fs::path& log, int status) {
  // A log that cannot be opened reads as empty, so the reason then comes from the status alone.
  std::ifstream in(log, std::ios::binary);
  std::string line;
  std::string last;
  std::string last_error;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A progress line rewritten in place keeps only what was written last.
    if (const auto cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    // Blank lines, including lines that were only a carriage return, never replace the last line
    // kept.
    if (line.empty()) continue;
    last = line;
    // Only the last line starting with "velmora: " survives, with those 9 characters cut. For
    // example, "velmora: run.session:3: no such file" gives "run.session:3: no such file".
    if (line.rfind("velmora: ", 0) == 0) last_error = line.substr(9);
  }
  if (!last_error.empty()) return last_error;
  // With no such line, the wait status decides. A signal gives its number and strsignal's name for
  // it.
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "the play was ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  // Exit status 127 is the usual status of a child that could not run its program, so it is read
  // as velmora never having started.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "velmora could not be started for the play";
  // Any other end gives its exit status, or -1 when the child neither exited nor was signalled,
  // followed by the last nonblank log line, as in "the play ended with status 2: ...".
  std::string reason = "the play ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  if (!last.empty()) reason += ": " + last;
  return reason;
}

// Starts `executable args...` with its output and errors in `log`, its input empty.
// Returns the process id, or 0 with `error` set.
pid_t Spawn(const fs::path& executable, const std::vector<std::string>& args, const fs::path& log, std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a play that reads input gets end of file instead of waiting on
  // the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The log is truncated, so a run played again in the same work folder starts a fresh log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // stderr becomes a copy of the log descriptor just opened, so both streams land in one file in
  // the order written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // argv[0] is "velmora" whatever path the executable has.
  std::vector<std::string> words{"velmora"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into `words`, which must outlive the posix_spawn call below.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, which is why strerror takes
  // `result`.
  const int result = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  // The actions are released on both paths, before the result is looked at.
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    error = "velmora (" + executable.string() + ") could not be started: " + std::strerror(result);
    return 0;
  }
  return pid;
}

}  // namespace

std::string RunName(const std::string& run) {
  // stem drops the folders and the last extension only: "data/run1.raw" gives "run1", and
  // "a.b.raw" gives "a.b".
  const std::string name = fs::path(run).stem().string();
  // A path such as "data/" has an empty file name and so an empty stem.
  if (name.empty() || name == "." || name == "..") Refuse("the run '" + run + "' has no file name to name its folder");
  // A leading dot would hide the folder from RunFolders, so the run would never reach the study.
  if (name[0] == '.') {
    Refuse("the run '" + run + "' would have a hidden output folder ('" + name + "'); give it a name that " +
           "does not start with '.'");
  }
  for (const char ch : name) {
    // Bytes below 0x20 and DEL are refused. Bytes of 0x80 and above, as in UTF-8 names, pass.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
      Refuse("the run '" + run + "' has a tab, line break or other control character in its name, which cannot " +
             "name a column of study.tsv");
    }
  }
  return name;
}

size_t ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the processors this process may be scheduled on. That can be
  // fewer than those online, for example under a restricted CPU set.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<size_t>(count);
  }
  // Falls back to the online count and then to 1, so the job count is never 0.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

BatchReport RunBatch(const BatchOptions& options) {
  // Everything that would stop the whole batch is checked before any play starts.
  if (!fs::is_regular_file(options.template_file)) {
    throw Error(err::kFileNotFound, "File not found: the template '" + options.template_file.string() + "'",
                options.template_file.string());
  }
  // The checks above and below run in this order, so a missing template is reported before a
  // missing run list.
  if (options.runs.empty()) Refuse("'batch' needs at least one run");
  {
    // A template that never names its run would play the same thing once per run.
    std::ifstream in(options.template_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    bool names_run = false;
    for (const auto& line : ParseSession(text.str(), options.template_file.filename().string())) {
      // The first word of each line is passed over, and only the later words are searched for
      // exactly "$RUN". A line whose command is "$RUN" therefore does not count.
      names_run = names_run || std::find(line.words.begin() + 1, line.words.end(), "$RUN") != line.words.end();
    }
    if (!names_run) {
      Refuse("the template '" + options.template_file.string() + "' never names its run: a batch plays it once per " +
             "run with $RUN standing for the run (open $RUN)");
    }
  }
  // by_name catches two runs that share a folder name; for example, a/run1.raw and b/run1.d both
  // name "run1". `runs` keeps the order the runs were given in.
  std::map<std::string, std::string> by_name;
  std::vector<std::pair<std::string, std::string>> runs;  // run, name
  for (const auto& run : options.runs) {
    const std::string name = RunName(run);
    const auto [it, added] = by_name.emplace(name, run);
    if (!added) {
      Refuse("the runs '" + it->second + "' and '" + run + "' would share the output folder '" +
             (options.output / name).string() + "': give runs of one batch different file names");
    }
    runs.emplace_back(run, name);
  }
  std::error_code ec;
  // Either an error code or a non-folder at the path refuses the batch. is_directory catches a
  // file of that name.
  fs::create_directories(options.output, ec);
  if (ec || !fs::is_directory(options.output)) {
    throw Error::PathFileAccess(ErrorKind::kCannotWrite,
                                "the output folder '" + options.output.string() + "' cannot be made (" +
                                    (ec ? ec.message() : std::string("a file of that name is there")) + ").",
                                options.output.string());
  }
  // One batch at a time in a study folder: a second would play the same runs into the
  // same work folders. The lock goes with the process, however it ends.
  const fs::path lock_path = options.output / ".batch.lock";
  // O_CLOEXEC keeps the lock's descriptor out of the plays. A play still running after this
  // process ends then does not keep the folder locked.
  const int lock = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // LOCK_NB makes a second batch fail at once instead of waiting for the first to end.
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const std::string reason = lock < 0 ? std::strerror(errno) : "another velmora batch is playing into it";
    if (lock >= 0) ::close(lock);
    throw Error::PathFileAccess(ErrorKind::kRefused,
                                "the study folder '" + options.output.string() + "' is busy (" + reason + ").",
                                options.output.string());
  }
  // Closing the descriptor on any way out of RunBatch, including an exception, releases the lock.
  struct LockCloser {
    int fd;
    ~LockCloser() { ::close(fd); }
  } lock_closer{lock};
  const fs::path work = options.output / kWorkFolder;
  // The template is passed to each play as an absolute path, so the play does not depend on how
  // the path was given here.
  const fs::path template_file = fs::absolute(options.template_file);
  const size_t jobs = options.jobs > 0 ? options.jobs : ProcessorCount();

  BatchReport report;
  std::vector<std::pair<std::string, std::string>> todo;
  for (const auto& [run, name] : runs) {
    // A run counts as complete by its folder's presence alone. Such folders come only from the
    // rename after a play that exited with 0, or from an earlier call doing the same.
    if (fs::is_directory(options.output / name)) {
      report.complete.push_back(run);
    } else {
      todo.emplace_back(run, name);
    }
  }

  struct Running {
    std::string run;
    std::string name;
    fs::path folder;
  };
  // Keyed by process id so that waitpid's answer finds its run. The map's pid order is also the
  // order the progress line names the runs in.
  std::map<pid_t, Running> running;
  const size_t total = runs.size();
  // Counts complete, played and failed runs as done. For example, 3 complete, 2 played and 1
  // failed of 10 gives "batch: 6 of 10 runs done (1 failed)".
  auto show_progress = [&] {
    if (!options.progress) return;
    std::string text = "batch: " + std::to_string(report.complete.size() + report.played.size() + report.failed.size()) +
                       " of " + std::to_string(total) + " runs done";
    if (!report.failed.empty()) text += " (" + std::to_string(report.failed.size()) + " failed)";
    if (!running.empty()) {
      // The names of the runs being played, as many as fit on one line of a terminal.
      std::string names;
      for (const auto& [pid, r] : running) names += (names.empty() ? "" : ", ") + r.name;
      constexpr size_t kRoom = 60;
      if (names.size() > kRoom) {
        // Cuts at 57 bytes to leave room for "...", stepping back past UTF-8 continuation bytes so
        // that no character is split.
        size_t cut = kRoom - 3;
        while (cut > 0 && (static_cast<unsigned char>(names[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        names = names.substr(0, cut) + "...";
      }
      text += "; playing " + names;
    }
    options.progress(text);
  };

  // When every run is complete already, nothing is started, no hook is called and the work folder
  // is not made.
  if (!todo.empty()) {
    fs::create_directories(work, ec);
    if (ec) {
      throw Error::PathFileAccess(ErrorKind::kCannotWrite,
                                  "the folder '" + work.string() + "' cannot be made (" + ec.message() + ").", work.string());
    }
    // The batch's own host, for the hooks an acquisition batch calls around its samples.
    auto ui = std::make_shared<ScriptedUi>();
    HostRuntime::Options runtime_options;
    runtime_options.ui = ui;
    if (!options.plugin_folder.empty()) runtime_options.pluginFolder = options.plugin_folder;
    HostRuntime runtime(std::move(runtime_options));
    // BatchStart failures are recorded but do not stop the plays.
    for (const auto& failure : runtime.CallHooks("BatchStart")) report.hook_failures.push_back(failure.description());

    size_t next = 0;
    auto start = [&](const std::string& run, const std::string& name) {
      const fs::path folder = work / name;
      // What a play that was stopped half way left is played again from nothing.
      fs::remove_all(folder, ec);
      // The error code of remove_all is overwritten here. Only a failure to make the folder fails
      // the run, and that run is then reported without a process.
      fs::create_directories(folder, ec);
      if (ec) {
        report.failed.push_back({run, "its folder '" + folder.string() + "' cannot be made (" + ec.message() + ")", folder});
        return;
      }
      // The run path is made absolute and normalised; for example, "data/../data/run1.raw" becomes
      // the working folder plus "/data/run1.raw". It serves both as the RUN value and as the
      // sample-hook argument.
      const std::string run_path = fs::absolute(run).lexically_normal().string();
      std::vector<std::string> args{"play", template_file.string(), "-o", folder.string(), "--set", "RUN=" + run_path,
                                    "--sample-hooks", run_path};
      if (!options.plugin_folder.empty()) {
        args.push_back("--plugins");
        args.push_back(fs::absolute(options.plugin_folder).string());
      }
      std::string error;
      // A spawn failure leaves the folder in .batch-work and the run in `failed`, with nothing
      // added to `running`.
      const pid_t pid = Spawn(options.executable, args, folder / kLogName, error);
      if (pid == 0) {
        report.failed.push_back({run, error, folder});
        return;
      }
      running.emplace(pid, Running{run, name, folder});
    };
    // The loop ends once every pending run was started and every started play was reaped.
    while (next < todo.size() || !running.empty()) {
      // Tops up to `jobs` running plays. A run whose start failed takes no slot, so the next run
      // is started in the same pass.
      while (running.size() < jobs && next < todo.size()) {
        start(todo[next].first, todo[next].second);
        ++next;
      }
      show_progress();
      // When every start in the pass failed, `running` is empty, and looping again either starts
      // more runs or ends the loop.
      if (running.empty()) continue;
      int status = 0;
      // Waits for any child of this process. An id not found in `running` is passed over below.
      const pid_t pid = waitpid(-1, &status, 0);
      if (pid < 0) {
        // A signal interrupting the wait does not end any play, so the wait is simply made again.
        if (errno == EINTR) continue;
        // No child left to wait for: every play still listed is lost.
        for (const auto& [lost, r] : running) report.failed.push_back({r.run, "the play was lost", r.folder});
        running.clear();
        break;
      }
      const auto found = running.find(pid);
      if (found == running.end()) continue;
      const Running r = found->second;
      running.erase(found);
      // Anything but exit status 0, including death by a signal, counts as a failed play and
      // leaves its folder in .batch-work.
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        report.failed.push_back({r.run, FailureReason(r.folder / kLogName, status), r.folder});
        continue;
      }
      const fs::path done = options.output / r.name;
      // The rename moves the whole folder in one step within OUTDIR, so OUTDIR/<name> never
      // appears half written. If it fails, the run is failed and its folder stays in .batch-work.
      fs::rename(r.folder, done, ec);
      if (ec) {
        report.failed.push_back({r.run, "its folder could not be renamed to '" + done.string() + "' (" + ec.message() + ")",
                                 r.folder});
        continue;
      }
      report.played.push_back(r.run);
      // `velmora play` writes each of the reader's warnings on its stderr as a line of
      // its own; a batch of many runs names the runs that had any.
      std::ifstream log(done / kLogName, std::ios::binary);
      size_t warnings = 0;
      // Counts the lines that start exactly with "warning: ". A log that cannot be read counts 0.
      for (std::string line; std::getline(log, line);) warnings += line.rfind("warning: ", 0) == 0 ? 1 : 0;
      if (warnings > 0) report.warned.push_back({r.run, warnings, done / kLogName});
    }
    // One last update, after the last play has been reaped.
    show_progress();
    // BatchEnd is called after every play has ended, whether or not any failed.
    for (const auto& failure : runtime.CallHooks("BatchEnd")) report.hook_failures.push_back(failure.description());
    // The work folder goes when nothing failed in it.
    if (report.failed.empty()) fs::remove(work, ec);
  }

  // failed.txt reflects only this call. It is removed when nothing failed now, so a run that an
  // earlier call failed and this one played whole leaves no stale line.
  const fs::path failed_file = options.output / "failed.txt";
  if (report.failed.empty()) {
    fs::remove(failed_file, ec);
  } else {
    std::string text;
    for (const auto& failure : report.failed) {
      std::string reason = failure.reason;  // one field of one line
      // Tabs and line breaks become spaces, so each failure stays one "run<TAB>reason" line.
      std::replace_if(reason.begin(), reason.end(), [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; }, ' ');
      text += failure.run + "\t" + reason + "\n";
    }
    ReplaceFileAtomically(failed_file.string(), text, MissingFolder::kRefuse);
  }

  // The study is not attempted when no run of this call is whole, even if the folder holds other
  // run folders.
  if (report.played.empty() && report.complete.empty()) {
    report.study_error = "no run was played whole, so there is no study to gather";
    return report;
  }
  // Only an Error from BuildStudy is caught. Its description becomes study_error, and the plays'
  // results are still returned.
  try {
    report.study = BuildStudy(options.output, options.result_name);
    report.study_built = true;
  } catch (const Error& e) {
    report.study_error = e.description();
  }
  return report;
}

}  // namespace velmora::host::study
