#include "velmora/framework/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "velmora/framework/error.h"

namespace velmora {

namespace {

Error PathNotFound() { return Error(76, "Path not found"); }
Error AccessError() { return Error(75, "Path/File access error"); }

// Closes the descriptor and removes the temporary file unless the rename took it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {
    // A leftover of an earlier run of a process with our id cannot be in use.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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

  bool IsOpen() const noexcept { return fd_ >= 0; }

  // Writes everything with the replaced file's permissions and flushes it to disk.
  bool WriteAll(std::string_view bytes, mode_t mode) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return ::fchmod(fd_, mode) == 0 && ::fsync(fd_) == 0;
  }

  bool Close() noexcept {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

  bool RenameTo(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool committed_ = false;
};

void SyncFolder(const std::filesystem::path& folder) {
  // Makes the rename itself durable; a failure here loses nothing already written.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  static_cast<void>(::fsync(fd));
  ::close(fd);
}

// The process id in a temporary file's name, when the name is one of ours for `name`.
std::optional<pid_t> WriterOf(const std::string& fileName, const std::string& name) {
  const std::string prefix = "." + name + ".";
  const std::string suffix = ".tmp";
  if (fileName.size() <= prefix.size() + suffix.size() || !fileName.starts_with(prefix) ||
      !fileName.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::string_view digits(fileName.data() + prefix.size(), fileName.size() - prefix.size() - suffix.size());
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
    std::filesystem::remove(it->path(), ignored);
  }
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes, MissingFolder missingFolder) {
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  // A preferences folder may not exist yet on a new installation; the first save
  // creates it where the caller allows.
  std::error_code error;
  if (missingFolder == MissingFolder::kCreate) std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) throw PathNotFound();
  if (target.filename().empty() || std::filesystem::is_directory(target, error)) throw AccessError();
  // Replacing by rename would also replace a file the user made read-only; opening it
  // for output never could, so neither may a save. The mode bits count even for an
  // administrator, who could otherwise write anything.
  mode_t mode = 0644;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if ((info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) throw AccessError();
    mode = info.st_mode & 07777;
  }

  RemoveOrphanedTemporaryFiles(path);
  TemporaryFile temporary(TemporaryPathFor(path));
  if (!temporary.IsOpen()) throw AccessError();
  if (!temporary.WriteAll(bytes, mode) || !temporary.Close()) throw AccessError();
  if (!temporary.RenameTo(target)) throw AccessError();
  SyncFolder(folder);
}

}  // namespace velmora
