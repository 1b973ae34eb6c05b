#include "velmora/framework/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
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

}  // namespace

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

  TemporaryFile temporary(folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp"));
  if (!temporary.IsOpen()) throw AccessError();
  if (!temporary.WriteAll(bytes, mode) || !temporary.Close()) throw AccessError();
  if (!temporary.RenameTo(target)) throw AccessError();
  SyncFolder(folder);
}

}  // namespace velmora
