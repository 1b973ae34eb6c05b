#pragma once
// A file descriptor owned by one object: closed when the owner goes, moved but never
// copied. A descriptor kept in a plain int leaks whenever the code between its open
// and its close throws (a constructor that refuses a damaged file, say), and a long
// running process (the web workspace, a fuzzer) then runs out of descriptors after a
// few dozen refusals.

#include <unistd.h>

#include <utility>

namespace velmora {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes `fd` (the result of open(), -1 for none).
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held (an error of close() is not reported: a reader has
  // nothing left to lose; a writer that must know calls close() itself on release()).
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace velmora
