#include "velmora/framework/paths.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "velmora/framework/dialog_utils.h"

namespace velmora {

namespace {

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/tmp";
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "X:", "X:\rest" or "X:/rest" with any drive letter.
bool IsDrivePath(std::string_view path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path.size() == 2 || IsSeparator(path[2]));
}

}  // namespace

std::string VelmoraHome() {
  if (const char* home = std::getenv("VELMORA_HOME"); home != nullptr && *home != '\0') {
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  return HomeDirectory() + "/.velmora";
}

std::string ResolvePath(std::string_view path) {
  if (!IsDrivePath(path)) {
    std::string resolved(path);
    for (char& c : resolved) {
      if (c == '\\') c = '/';
    }
    return resolved;
  }
  std::vector<std::string_view> parts;
  size_t start = 2;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string resolved = VelmoraHome() + "/drive_";
  resolved.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))));
  for (const std::string_view part : parts) {
    resolved.push_back('/');
    resolved.append(part);
  }
  // A trailing separator names a folder; keep it so callers that append a name work.
  if (IsSeparator(path.back()) && !parts.empty()) resolved.push_back('/');
  return resolved;
}

std::string ResolvePathForWriting(std::string_view path) {
  if (IsDrivePath(path)) {
    std::error_code ignored;  // a drive folder that cannot be made fails where the file is written
    std::filesystem::create_directories(ResolvePath(path.substr(0, 2)), ignored);
  }
  return ResolvePath(path);
}

std::string LibraryFolderOf(const void* code) {
  Dl_info info{};
  std::string library;
  if (dladdr(code, &info) != 0 && info.dli_fname != nullptr) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(info.dli_fname, error);
    library = error ? std::string(info.dli_fname) : absolute.lexically_normal().string();
  }
  return DirectoryOf(library);
}

}  // namespace velmora
