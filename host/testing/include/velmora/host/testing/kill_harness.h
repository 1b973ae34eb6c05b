#pragma once
// The loop of the kill tests (settings stores, method saves): a writer saves in a
// child process, the test kills it, as a power cut or an out-of-memory kill would, and
// then checks what is on the disk. KillWriterAfter kills at a moment of the wall clock;
// KillWriterAtByte at a write, whatever the load of the machine.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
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

// Waits for `child` to end: its wait status, -1 when it cannot be waited for.
inline int Reap(pid_t child) {
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(child, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  return reaped == child ? status : -1;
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
  return Reap(child);
}

// Forks a child that runs `writer` once with the size of the files it may write capped
// at `cut` bytes (RLIMIT_FSIZE): the kernel kills it with SIGXFSZ at the write that
// would pass the cap, with exactly `cut` bytes of that file on disk, so the kill lands
// at a chosen byte of the save. A save that fits under the cap finishes (status 0); an
// exception ends the child with status 1. No core file is written. Returns the child's
// wait status, -1 when no child could be made.
inline int KillWriterAtByte(const std::function<void()>& writer, size_t cut) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const rlimit no_core{0, 0};
    const rlimit cap{static_cast<rlim_t>(cut), static_cast<rlim_t>(cut)};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::setrlimit(RLIMIT_FSIZE, &cap) != 0) ::_exit(3);
    try {
      writer();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  return Reap(child);
}

}  // namespace velmora::testing
