#include <sys/stat.h>

#include <map>
#include <mutex>

#include "velmora/framework/paths.h"
#include "velmora/host/data/data_file.h"

namespace velmora::data {

std::shared_ptr<const DataFile> OpenDataFile(std::string_view system_path) {
  const std::filesystem::path path = ResolvePath(system_path);
  struct Entry {
    std::weak_ptr<const DataFile> file;
    int64_t size = -1;
    int64_t mtime_ns = -1;
  };
  static std::mutex mutex;
  static std::map<std::string, Entry> open;
  // The file asked for last stays open after its users let go: a script commonly
  // opens a file to list its samples, closes it, and opens it again to work on it,
  // and opening a large file means reading the metadata of every scan.
  // (Never destroyed: it is released with the process, not by static destruction,
  // whose order against the file's own statics is not ours to choose.)
  static auto& last_opened = *new std::shared_ptr<const DataFile>;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const int64_t size = exists ? static_cast<int64_t>(st.st_size) : -1;
  const int64_t mtime = exists ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
  // Scripts open the same file by path once per spectrum they read; resolving the
  // canonical name (a readlink per path component) each time would cost more than
  // reading a small spectrum, so each path's canonical name is looked up once.
  static std::map<std::string, std::string> canonical_names;
  std::string key = path.string();
  bool known_name = false;
  {
    std::lock_guard lock(mutex);
    if (auto known = canonical_names.find(key); known != canonical_names.end()) {
      key = known->second;
      known_name = true;
    }
  }
  if (exists && !known_name) {
    std::error_code ec;
    key = std::filesystem::canonical(path, ec).string();
    if (ec) key = path.string();
    std::lock_guard lock(mutex);
    canonical_names[path.string()] = key;
  }
  {
    std::lock_guard lock(mutex);
    auto it = open.find(key);
    if (it != open.end()) {
      if (auto file = it->second.file.lock(); file && it->second.size == size && it->second.mtime_ns == mtime) {
        last_opened = file;
        return file;
      }
    }
  }
  auto file = DataFile::Open(path);
  std::lock_guard lock(mutex);
  open[key] = Entry{file, size, mtime};
  last_opened = file;
  return file;
}

}  // namespace velmora::data
