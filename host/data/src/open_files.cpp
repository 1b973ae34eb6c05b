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
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const int64_t size = exists ? static_cast<int64_t>(st.st_size) : -1;
  const int64_t mtime = exists ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
  std::error_code ec;
  const std::string key = exists ? std::filesystem::canonical(path, ec).string() : path.string();
  {
    std::lock_guard lock(mutex);
    auto it = open.find(key);
    if (it != open.end()) {
      if (auto file = it->second.file.lock(); file && it->second.size == size && it->second.mtime_ns == mtime) {
        return file;
      }
    }
  }
  auto file = DataFile::Open(path);
  std::lock_guard lock(mutex);
  open[key] = Entry{file, size, mtime};
  return file;
}

}  // namespace velmora::data
