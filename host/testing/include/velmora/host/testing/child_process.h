#pragma once
// Work that may run away (a damaged file's allocation, a calculation from a damaged
// table) is run in a child process, so that a test that finds the fault fails alone
// instead of taking the test program, or the machine, down with it.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <functional>
#include <string>

namespace velmora::testing {

struct ChildOutcome {
  std::string text;        // what the work returned, or "crash <what>" when it threw
  long peak_rss_kb = 0;    // the child's peak resident memory
  bool finished = false;   // it returned and exited normally
  bool killed = false;     // it passed `kill_above_mb` and was killed
};

// Runs `work` in a forked child that ends itself after `alarm_seconds`. With
// `kill_above_mb` > 0 the child's resident memory is watched and the child killed
// once it passes that bound (the peak then is at least the bound).
inline ChildOutcome RunInChild(const std::function<std::string()>& work, unsigned alarm_seconds,
                               long kill_above_mb = 0) {
  ChildOutcome out;
  int fds[2];
  if (::pipe(fds) != 0) return out;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(alarm_seconds);
    std::string result;
    try {
      result = work();
    } catch (const std::exception& e) {
      result = std::string("crash ") + e.what();
    }
    [[maybe_unused]] auto n = ::write(fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  const long page = ::sysconf(_SC_PAGESIZE);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
    long size = 0, resident = 0;
    if (kill_above_mb > 0) std::ifstream("/proc/" + std::to_string(pid) + "/statm") >> size >> resident;
    if (kill_above_mb > 0 && resident * page > kill_above_mb * 1024 * 1024) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      out.killed = true;
      break;
    }
    ::usleep(5000);
  }
  // The child writes once, at its end, far less than a pipe holds: reading after it
  // has exited cannot block it.
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.text.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  out.finished = !out.killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.peak_rss_kb = usage.ru_maxrss;
  if (out.killed) out.text = "killed above " + std::to_string(kill_above_mb) + " MB";
  else if (WIFSIGNALED(status)) out.text = "ended by signal " + std::to_string(WTERMSIG(status));
  return out;
}

}  // namespace velmora::testing
