#pragma once
// The exit statuses of `velmora`, one per kind of failure, so that a batch or a workflow
// engine can tell a missing file from a damaged one or a refused write without reading
// the message. README.md lists them beside the commands; keep the two alike.

#include <array>
#include <utility>

#include "velmora/framework/error.h"

namespace velmora::cli {

inline constexpr int kExitUsage = 2;  // the command line itself is wrong (CLI11's parse errors)

inline constexpr std::array<std::pair<ErrorKind, int>, 6> kExitStatuses{{
    {ErrorKind::kOther, 1},        // the work failed: a value out of range, nothing to work on
    {ErrorKind::kNotFound, 3},     // a file, folder or sample that is not there
    {ErrorKind::kUnreadable, 4},   // input that cannot be read or is damaged
    {ErrorKind::kCannotWrite, 5},  // a destination that cannot or may not be written
    {ErrorKind::kRefused, 6},      // refused until asked for (--overwrite), or cancelled
    {ErrorKind::kInternal, 7},     // a fault of the program: out of memory, an internal error
}};

constexpr int ExitStatusOf(ErrorKind kind) {
  for (const auto& [k, status] : kExitStatuses) {
    if (k == kind) return status;
  }
  return 1;
}

}  // namespace velmora::cli
