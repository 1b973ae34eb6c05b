#pragma once
// Replacing a file so that readers see either the old content or the new, never a
// half-written file: other programs may read a settings or ramp file at any moment,
// and a crash or a full disk during a save must neither truncate it nor lose the
// previous content.

#include <string>
#include <string_view>

namespace velmora {

enum class MissingFolder { kCreate, kRefuse };

// Writes `bytes` to a temporary file beside `path` (a path of this machine, already
// resolved), flushes it to disk and renames it over `path`. A missing folder is
// created or refused (error 76) as `missingFolder` says. The
// new file keeps the permissions of the one it replaces. Raises error 76 "Path not
// found" when the folder cannot be created and 75 "Path/File access error" when the
// file or the folder may not be written (a read-only file stays read-only and
// unchanged). On failure the temporary file is removed and `path` is untouched.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                           MissingFolder missingFolder = MissingFolder::kCreate);

// The temporary file this process writes `path` through: ".<name>.<pid>.tmp" in the
// same folder (the same file system, so the rename is atomic).
std::string TemporaryPathFor(const std::string& path);

// Removes what writers of `path` that were killed mid-write left beside it: the
// temporary files of processes that no longer run. A running writer's file is never
// touched, so two processes saving at once do not disturb each other. Every writer
// calls this before it writes, so leftovers never pile up.
void RemoveOrphanedTemporaryFiles(const std::string& path);

}  // namespace velmora
