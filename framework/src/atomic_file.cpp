#include "velmora/framework/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/unique_fd.h"
#include "velmora/framework/write_rule.h"

namespace velmora {

namespace {

bool InGroup(gid_t group) {
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

// The cause of the last failed system call, in the system's words.
std::string SystemCause(int error_number) { return std::strerror(error_number); }

// Closes the descriptor and removes the temporary file unless the rename took it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {
    // A leftover of an earlier run of a process with our id cannot be in use.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    // Only this user may read the bytes until they have the replaced file's mode: a
    // settings file of mode 0600 is never readable by others through its temporary.
    fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd_) open_error_ = errno;
  }
  ~TemporaryFile() {
    Close();
    if (!committed_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // errno of the failed open, or 0.
  int OpenError() const noexcept { return open_error_; }

  // Writes everything with the replaced file's permissions and flushes it to disk.
  // Returns 0 or the errno of the step that failed (a full disk shows in write or in
  // fsync).
  int WriteAll(std::string_view bytes, mode_t mode) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0) return errno;
    return 0;
  }

  // A writer must know whether close() failed (a network file system reports a full
  // disk only there), so it closes the descriptor itself.
  int Close() noexcept {
    if (!fd_) return 0;
    return ::close(fd_.release()) == 0 ? 0 : errno;
  }

  int RenameTo(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    committed_ = true;
    return 0;
  }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
  int open_error_ = 0;
  bool committed_ = false;
};

void SyncFolder(const std::filesystem::path& folder) {
  // Makes the rename itself durable; a failure here loses nothing already written.
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) static_cast<void>(::fsync(fd.get()));
}

// The process id in a temporary file's name, when the name is one of ours for `name`.
std::optional<pid_t> WriterOf(std::string fileName, const std::string& name) {
  // A database written through the temporary name keeps its rollback journal beside
  // it as "<temporary>-journal": the writer's too.
  if (fileName.ends_with("-journal")) fileName.resize(fileName.size() - 8);
  const std::string prefix = "." + name + ".";
  const std::string suffix = ".tmp";
  // A part of the writer's (TemporaryPathFor with a part) follows its temporary name.
  const size_t tmp = fileName.find(suffix, prefix.size());
  if (!fileName.starts_with(prefix) || tmp == std::string::npos || tmp == prefix.size() ||
      (tmp + suffix.size() != fileName.size() && fileName[tmp + suffix.size()] != '.')) {
    return std::nullopt;
  }
  const std::string_view digits(fileName.data() + prefix.size(), tmp - prefix.size());
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool ProcessIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string TemporaryPathFor(const std::string& path) {
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  return (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp")).string();
}

std::string TemporaryPathFor(const std::string& path, std::string_view part) {
  return TemporaryPathFor(path) + "." + std::string(part);
}

void RemoveOrphanedTemporaryFiles(const std::string& path) {
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = target.filename().string();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    const auto pid = WriterOf(entry, name);
    // Our own id is ours to reuse: an earlier process with this id cannot be running.
    if (!pid || (*pid != ::getpid() && !ProcessIsGone(*pid))) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes, MissingFolder missingFolder) {
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  // A preferences folder may not exist yet on a new installation; the first save
  // creates it where the caller allows.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    if (missingFolder == MissingFolder::kCreate) {
      std::filesystem::create_directories(folder, error);
    } else if (missingFolder == MissingFolder::kCreateLast) {
      const std::filesystem::path above = folder.parent_path();
      if (!above.empty() && !std::filesystem::is_directory(above, error)) throw Error::FolderNotFound(above.string());
      std::filesystem::create_directory(folder, error);
    }
    if (!std::filesystem::is_directory(folder, error)) throw Error::FolderNotFound(folder.string());
  }
  if (target.filename().empty()) throw Error::CannotWrite(target.string(), "it is a folder");
  // The host's rule for every write: no file the user made read-only (the mode bits
  // count even for an administrator), no read-only folder, no data file or run
  // replaced by text.
  CheckWrite({path, FileKind::kOther, IfExists::kReplace, {}});
  if (const int failure = WriteAndReplace(path, bytes); failure != 0) {
    throw Error::CannotWrite(target.string(), SystemCause(failure));
  }
}

int WriteAndReplace(const std::string& path, std::string_view bytes) {
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  mode_t mode = 0644;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) mode = info.st_mode & 07777;

  RemoveOrphanedTemporaryFiles(path);
  TemporaryFile temporary(TemporaryPathFor(path));
  int failure = temporary.OpenError();
  if (failure == 0) failure = temporary.WriteAll(bytes, mode);
  if (failure == 0) failure = temporary.Close();
  if (failure == 0) failure = temporary.RenameTo(target);
  if (failure == 0) SyncFolder(folder);
  return failure;
}

bool PermissionBitsGrantWrite(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if (info.st_uid == ::geteuid()) return (info.st_mode & S_IWUSR) != 0;
  if (InGroup(info.st_gid)) return (info.st_mode & S_IWGRP) != 0;
  return (info.st_mode & S_IWOTH) != 0;
}

}  // namespace velmora
