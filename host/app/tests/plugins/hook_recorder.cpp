// A deliverable for the tests of batches: its ProcessClass declares the batch and
// sample hooks and appends one line per call ("SampleStart <file> <index> <pid>") to
// the file that VELMORA_TEST_HOOK_LOG names, so a test sees which process called
// which hook, in what order. One write per line, in append mode: lines of processes
// running side by side do not mix.
//
// With VELMORA_TEST_KILL_AT_SAMPLE_END set, the SampleEnd of a run whose file name
// contains that text kills the play and the process that started it (SIGKILL), as a
// machine that goes down between two runs would: a kill at a known point of a batch.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "velmora/framework/plugin.h"

namespace {

using velmora::Args;
using velmora::Member;
using velmora::Variant;

void Record(const std::string& what) {
  const char* log = std::getenv("VELMORA_TEST_HOOK_LOG");
  if (!log) return;
  const std::string line = what + " " + std::to_string(::getpid()) + "\n";
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

Variant SampleHook(const char* name, Args args) {
  const std::string file = velmora::Arg(args, 0).ToString();
  Record(std::string(name) + " " + file + " " + std::to_string(velmora::Arg(args, 1).ToInt16()));
  const char* kill_at = std::getenv("VELMORA_TEST_KILL_AT_SAMPLE_END");
  if (kill_at && *kill_at && std::string(name) == "SampleEnd" && file.find(kill_at) != std::string::npos) {
    ::kill(::getppid(), SIGKILL);
    ::kill(::getpid(), SIGKILL);
  }
  return Variant();
}

class ProcessClass : public velmora::Dispatchable<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members() {
    static const std::array<Member<ProcessClass>, 5> members{{
        {"ProcessActive", [](ProcessClass&, Args) { return Variant(); }},
        {"BatchStart", [](ProcessClass&, Args) { Record("BatchStart"); return Variant(); }},
        {"BatchEnd", [](ProcessClass&, Args) { Record("BatchEnd"); return Variant(); }},
        {"SampleStart", [](ProcessClass&, Args args) { return SampleHook("SampleStart", args); }},
        {"SampleEnd", [](ProcessClass&, Args args) { return SampleHook("SampleEnd", args); }},
    }};
    return members;
  }
};

}  // namespace

VELMORA_PLUGIN("HookRecorder", velmora::plugin::DescribeClass<ProcessClass>("ProcessClass"))
