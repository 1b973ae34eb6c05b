#pragma once
// Files that several processes of the host read and rewrite: the registry stores and
// profile files.
//
// A rewrite holds an exclusive lock on "<file>.lock" beside the file, reads the file
// again under that lock, changes it and replaces it through a temporary file and a
// rename. Readers take no lock: the rename makes them see either the old or the new
// file, never a half-written one. Two processes changing different values of one file
// at the same moment therefore both keep their change.

#include <functional>
#include <optional>
#include <string>

namespace velmora::host {

// The file's bytes; nothing when it does not exist. Raises an Error naming the file
// when it exists but cannot be read.
std::optional<std::string> ReadFileIfExists(const std::string& path);

// True when this user may rewrite the file (or create it, when it is missing). The
// file's permission bits decide even for the superuser: a store an administrator has
// made read-only stays read-only for the host.
bool MayRewrite(const std::string& path);

// What an update does with the file's current content (nothing when missing).
enum class UpdateResult { kUnchanged, kChanged };
using FileUpdate = std::function<UpdateResult(std::optional<std::string>& content)>;

// Runs `update` on the current content under the file's lock and, when it reports a
// change, replaces the file atomically keeping its permission bits. Returns false
// (leaving the file as it was) when the lock, the temporary file or the rename
// fails, with errno saying why; errors raised by `update` pass through after the lock
// is released. The replacement is the framework's (WriteAndReplace, atomic_file.h).
bool UpdateFile(const std::string& path, const FileUpdate& update);

// Creates the folder and its missing parents; false when that fails.
bool MakeFolders(const std::string& folder);

}  // namespace velmora::host
