#include "velmora/framework/dialog_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "velmora/framework/codepage.h"
#include "velmora/framework/error.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/unique_fd.h"

namespace velmora {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Index of the last separator, scanning from the end as the dialogs always have.
std::optional<size_t> LastSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::nullopt;
}

}  // namespace

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::path resolved;
  try {
    resolved = ResolvePath(path);
  } catch (const Error&) {
    return false;  // outside the folders a confinement allows: as if missing
  }
  if (!std::filesystem::is_regular_file(resolved, error)) return false;
  static_cast<void>(std::filesystem::file_size(resolved, error));
  return !error;
}

std::string FileNameOf(std::string_view path) {
  const auto separator = LastSeparator(path);
  return std::string(separator ? path.substr(*separator + 1) : path);
}

std::string DirectoryOf(std::string_view path) {
  const auto separator = LastSeparator(path);
  return separator ? std::string(path.substr(0, *separator + 1)) : std::string();
}

std::string StripExtension(std::string_view fileName) {
  for (size_t i = fileName.size(); i > 0; --i) {
    const char c = fileName[i - 1];
    if (c == '.') return std::string(fileName.substr(0, i - 1));
    if (IsSeparator(c)) break;
  }
  return std::string(fileName);
}

std::string TextBeforeSecondLastUnderscore(std::string_view text) {
  int found = 0;
  for (size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] == '_' && ++found == 2) return std::string(text.substr(0, i - 1));
  }
  return std::string(text);
}

void AppendTabbedLine(std::string_view fileName, std::span<const std::string> fields) {
  // Convert first: a field that cannot be written must not leave half a line behind.
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back('\t');
    line += Utf8ToCp1252(fields[i]);
  }
  line += "\r\n";

  const std::string resolved = ResolvePathForWriting(fileName);
  UniqueFd fd(::open(resolved.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) {
    const std::filesystem::path parent = std::filesystem::path(resolved).parent_path();
    std::error_code error;
    if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
      throw Error::FolderNotFound(parent.string());
    }
    throw Error::PathFileAccess(ErrorKind::kCannotWrite, fileName, resolved);
  }
  // Readers of these files (result lists, exclusion lists) take them line by line: a
  // write that fails half-way (a full disk, a size limit) is cut back to where the
  // file ended, so the file only ever grows by whole lines.
  struct stat before {};
  const bool sized = ::fstat(fd.get(), &before) == 0;
  std::string_view rest = line;
  bool written = true;
  while (!rest.empty()) {
    const ssize_t count = ::write(fd.get(), rest.data(), rest.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = false;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(count));
  }
  if (!written && sized) static_cast<void>(::ftruncate(fd.get(), before.st_size));
  // close() may be where a full disk shows, so it is called and checked here.
  const bool closed = ::close(fd.release()) == 0;
  if (!written || !closed) throw Error::PathFileAccess(ErrorKind::kCannotWrite, fileName, resolved);
}

}  // namespace velmora
