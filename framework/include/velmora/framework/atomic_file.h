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

}  // namespace velmora
