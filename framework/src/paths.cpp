/*
 * Maps paths written in drive notation, such as "C:\data\x", onto folders under the Velmora home
 * and back, and can confine path resolution to a set of folders for one thread. ResolvePath and
 * ResolvePathForWriting both go through ConfinedMapPath. It maps the text with MapPath and, when a
 * PathConfinement is alive on the calling thread, checks the original text with PathInFolders
 * against the current directory, throwing PathOutsideYourFolders' error on refusal. Each
 * PathConfinement saves the thread's previous confinement and restores it when destroyed, so they
 * must end in reverse order of creation. SystemPath turns a path under a drive folder back into
 * drive notation.
 */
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

// HOME is used first, and an empty HOME counts as unset. Next comes the password entry of the real
// user id, and "/tmp" when neither gives a folder.
std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/tmp";
}

// Both slash styles separate components, so drive paths written with either one split the same
// way.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The confinement of this thread (null: none).
thread_local std::shared_ptr<const std::vector<std::filesystem::path>> confinement;

// The returned copy of the shared pointer keeps the vector alive for the caller even if the
// thread's confinement is replaced meanwhile.
std::shared_ptr<const std::vector<std::filesystem::path>> CurrentConfinement() { return confinement; }

// True only when some component is exactly "..", whichever separator is used. Tracing "a/../b":
// the first component is "a", the remainder "../b" yields "..", so it is true. "a..b" and "..."
// are false.
bool HasParentComponent(std::string_view path) {
  while (!path.empty()) {
    size_t end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (path.substr(0, end) == "..") return true;
    if (end == path.size()) break;
    path.remove_prefix(end + 1);
  }
  return false;
}

// The comparison is purely lexical, so both paths should already be canonical. A path equal to the
// folder gives the relative path ".", so the folder itself counts as inside. Paths with different
// roots give an empty relative path and count as outside.
bool InsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

std::string MapPath(std::string_view path);

// ResolvePath's text, refused when a confinement is in force and the path is outside it.
std::string ConfinedMapPath(std::string_view path) {
  // The confinement test works on the original text, which PathInFolders maps again itself. If the
  // current directory cannot be read, the path is refused.
  std::string resolved = MapPath(path);
  if (const auto folders = CurrentConfinement()) {
    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    if (ec || !PathInFolders(path, here, *folders)) throw PathOutsideYourFolders(path);
  }
  return resolved;
}

}  // namespace

// A letter, a colon, then the end or a separator: "C:" and "c:/x" qualify, but "C:x" and "CD:\" do
// not.
bool IsDrivePath(std::string_view path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path.size() == 2 || IsSeparator(path[2]));
}

// A nonempty VELMORA_HOME wins, with trailing slashes stripped and a lone "/" kept, so "/opt/v//"
// gives "/opt/v". Otherwise the result is the ".velmora" folder inside the home directory.
std::string VelmoraHome() {
  if (const char* home = std::getenv("VELMORA_HOME"); home != nullptr && *home != '\0') {
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  return HomeDirectory() + "/.velmora";
}

std::string ResolvePath(std::string_view path) { return ConfinedMapPath(path); }

namespace {

// Non-drive paths only get backslashes turned into slashes, so relative ones stay relative. In
// drive paths, empty and "." components are dropped, and ".." drops the previous component without
// climbing above the drive folder. With home "/h", "D:\a\.\b\..\c\" gives parts a and c, so the
// result is "/h/drive_d/a/c/". "C:\" gives "/h/drive_c" with no trailing slash because no parts
// remain.
std::string MapPath(std::string_view path) {
  if (!IsDrivePath(path)) {
    std::string resolved(path);
    for (char& c : resolved) {
      if (c == '\\') c = '/';
    }
    return resolved;
  }
  std::vector<std::string_view> parts;
  // Scanning starts after "X:", and each step skips the separator that ended the previous
  // component.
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
  // The drive letter is lowercased, so "C:" and "c:" share one folder.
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

}  // namespace

// Reverses MapPath for paths under the canonical home whose first component is "drive_" plus one
// letter. "/h/drive_c/a/b" gives "C:\a\b", and the drive folder itself gives "C:\". Any other
// path, or any path when the home cannot be made canonical, comes back unchanged. The match is
// lexical, so the input must be in the same form as the canonical home.
std::string SystemPath(const std::filesystem::path& path) {
  std::error_code ec;
  const auto home = std::filesystem::weakly_canonical(VelmoraHome(), ec);
  if (ec) return path.string();
  const auto relative = path.lexically_relative(home);
  if (relative.empty() || *relative.begin() == "..") return path.string();
  const std::string drive = relative.begin()->string();
  if (drive.size() != 7 || drive.rfind("drive_", 0) != 0 || !std::isalpha(static_cast<unsigned char>(drive[6]))) {
    return path.string();
  }
  std::string text(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive[6]))));
  text += ":";
  for (auto part = std::next(relative.begin()); part != relative.end(); ++part) text += "\\" + part->string();
  return text.size() == 2 ? text + "\\" : text;
}

std::string ResolvePathForWriting(std::string_view path) {
  // Checked before anything is made: a refused path leaves no folder behind.
  std::string resolved = ConfinedMapPath(path);
  if (IsDrivePath(path)) {
    std::error_code ignored;  // a drive folder that cannot be made fails where the file is written
    // Only the drive's own folder is created ("X:" maps to drive_x), not the folders along the
    // path.
    std::filesystem::create_directories(MapPath(path.substr(0, 2)), ignored);
  }
  return resolved;
}

// Refuses empty text, embedded NULs and any ".." component. It then maps the text, anchors a
// relative result at `base` and resolves it with weakly_canonical, and any resolution error
// refuses. The result is returned only when it lies inside one of `folders`, which PathConfinement
// stores in canonical form.
std::optional<std::filesystem::path> PathInFolders(std::string_view given, const std::filesystem::path& base,
                                                   const std::vector<std::filesystem::path>& folders) {
  if (given.empty() || given.find('\0') != std::string_view::npos) return std::nullopt;
  // A path that climbs is refused before anything resolves it.
  if (HasParentComponent(given)) return std::nullopt;
  std::filesystem::path path(MapPath(given));
  if (path.is_relative()) path = base / path;
  std::error_code ec;
  // Links are followed: one inside a folder that leads out of it is refused.
  path = std::filesystem::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  for (const auto& folder : folders) {
    if (InsideFolder(path, folder)) return path;
  }
  return std::nullopt;
}

Error PathOutsideYourFolders(std::string_view path) {
  const std::string text(path);
  return Error::PathFileAccess(ErrorKind::kRefused, "'" + text + "' is not in one of your folders.", text);
}

// Folders are made canonical where possible so InsideFolder's lexical test lines up with resolved
// paths; a folder that fails keeps its given form. The new list replaces the outer confinement
// rather than narrowing it, for as long as this object lives.
PathConfinement::PathConfinement(std::vector<std::filesystem::path> folders) {
  for (auto& folder : folders) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(folder, ec);
    if (!ec) folder = std::move(canonical);
  }
  previous_ = std::move(confinement);
  confinement = std::make_shared<const std::vector<std::filesystem::path>>(std::move(folders));
}

PathConfinement::~PathConfinement() { confinement = std::move(previous_); }

// dladdr finds the loaded file that contains `code`, and its name is made absolute and normalized.
// When no file is found, DirectoryOf receives an empty string.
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
