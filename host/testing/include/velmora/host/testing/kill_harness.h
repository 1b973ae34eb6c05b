#pragma once
// The loop of the kill tests (settings stores, method saves): a writer saves over and
// over in a child process, the test kills it at a random moment with SIGKILL, as a
// power cut or an out-of-memory kill would, and then checks what is on the disk.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace velmora::testing {

// How many kills a test makes: the count in the environment variable `variable` when
// it holds one (the tools that run thousands set it), else `fallback`.
inline int KillCount(const char* variable, int fallback) {
  const char* count = std::getenv(variable);
  return count != nullptr && std::atoi(count) > 0 ? std::atoi(count) : fallback;
}

// Forks a child that runs `writer` (which saves until it is killed; an exception ends
// the child with status 1), runs `started` in this process (to wait for the writer's
// first save, say), waits `delay` and kills the child with SIGKILL. Returns the child's
// wait status: WIFSIGNALED when the kill ended it, -1 when no child could be made.
inline int KillWriterAfter(const std::function<void()>& writer, std::chrono::microseconds delay,
                           const std::function<void()>& started = {}) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    try {
      writer();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(2);
  }
  if (started) started();
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(child, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  return reaped == child ? status : -1;
}

}  // namespace velmora::testing
