#include "velmora/framework/write_rule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"

namespace velmora {
namespace {

// The kind of a file from its first bytes; nothing for an empty file.
std::optional<FileKind> KindOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A run's root element comes after the XML declaration and perhaps a comment or a
  // stylesheet line; 4 KiB holds it in every file seen.
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.empty()) return std::nullopt;
  if (head.starts_with(std::string_view("SQLite format 3\0", 16))) return FileKind::kDataFile;
  const size_t root = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (root != std::string::npos && head[root] == '<' &&
      (head.find("<mzML") != std::string::npos || head.find("<indexedmzML") != std::string::npos)) {
    return FileKind::kMzml;
  }
  return FileKind::kOther;
}

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kDataFile: return "a Velmora data file";
    case FileKind::kMzml: return "an mzML run";
    case FileKind::kOther: break;
  }
  return "neither a data file nor a run";
}

// Why a file of `written` kind may not take the place of one of `existing` kind.
std::string OtherKindCause(FileKind existing, FileKind written) {
  std::string what = "it is " + std::string(KindName(existing));
  if (existing == FileKind::kOther) {
    what = written == FileKind::kDataFile ? "it is not a Velmora data file" : "it is not an mzML run";
  } else if (written != FileKind::kOther) {
    what += ", not " + std::string(KindName(written));
  }
  return what + "; a file of another kind is not written in its place";
}

// Write access as the permission bits grant it, and as the system grants it (a
// read-only file system, an access list).
bool MayWrite(const std::string& path) {
  return PermissionBitsGrantWrite(path) && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

void CheckWrite(const WriteRequest& request) {
  namespace fs = std::filesystem;
  const std::string& path = request.destination;
  if (path.empty()) throw Error::CannotWrite(path, "no file name was given");
  const fs::path target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  std::error_code ec;
  if (!fs::exists(folder, ec)) throw Error::FolderNotFound(folder.string());
  if (!fs::is_directory(folder, ec)) throw Error::CannotWrite(path, "'" + folder.string() + "' is not a folder");

  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists) {
    if (S_ISDIR(info.st_mode)) throw Error::CannotWrite(path, "it is a folder");
    if (!S_ISREG(info.st_mode)) throw Error::CannotWrite(path, "it is not a file");
    for (const std::string& source : request.sources) {
      struct stat read {};
      if (::stat(source.c_str(), &read) != 0 || read.st_dev != info.st_dev || read.st_ino != info.st_ino) continue;
      throw Error::CannotWrite(path, source == path ? "it is the file being read; name another destination"
                                             : "it is the file being read as '" + source + "'; name another destination");
    }
    // What the file is comes before whether it may be written: a run stays a run
    // whatever its mode.
    if (const auto kind = KindOf(path); kind && *kind != request.kind) throw Error::CannotWrite(path, OtherKindCause(*kind, request.kind));
    if (!MayWrite(path)) throw Error::CannotWrite(path, "the file is read-only");
  }
  // Every writer makes a file in the folder (a temporary file to rename, a database's
  // journal), so the folder's bits count as much as the file's.
  if (!MayWrite(folder.string())) throw Error::CannotWrite(path, "its folder '" + folder.string() + "' is read-only");
  if (exists && request.ifExists == IfExists::kRefuse) {
    throw Error(err::kFileAlreadyExists, "File already exists: '" + path + "' (give --overwrite to replace it).", path);
  }
}

}  // namespace velmora
