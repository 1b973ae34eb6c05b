#include "file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"
#include "velmora/framework/unique_fd.h"

namespace velmora::host {
namespace {

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Holds an exclusive lock on "<path>.lock" for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    const std::string lock_path = path + ".lock";
    fd_.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    while (fd_ && ::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) fd_.reset();
    }
  }
  // Closing the descriptor releases the lock.
  bool held() const noexcept { return static_cast<bool>(fd_); }

 private:
  UniqueFd fd_;
};

}  // namespace

std::optional<std::string> ReadFileIfExists(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw Error::CannotRead(path, std::strerror(errno));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error::CannotRead(path, std::strerror(errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

bool MayRewrite(const std::string& path) {
  struct stat info {};
  const std::string folder = ParentFolder(path);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), W_OK) == 0 && PermissionBitsGrantWrite(path);
}

bool UpdateFile(const std::string& path, const FileUpdate& update) {
  FileLock lock(path);
  if (!lock.held()) return false;
  // Read again under the lock: another process may have changed the file since this
  // one last looked, and its change must survive ours.
  std::optional<std::string> content = ReadFileIfExists(path);
  if (update(content) == UpdateResult::kUnchanged) return true;
  if (!content) return false;
  // The framework's atomic replacement, without its checks: the stores check the file
  // themselves (MayRewrite) and report a failure with errno.
  if (const int failure = WriteAndReplace(path, *content); failure != 0) {
    errno = failure;
    return false;
  }
  return true;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  std::string partial;
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    partial = folder.substr(0, end);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    start = end + 1;
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace velmora::host
