#pragma once
// Replacing a file so that readers see either the old content or the new, never a
// half-written file: the acquisition software may read the ramp file at any moment,
// and a crash or a full disk during a save must not leave it truncated.

#include <string>
#include <string_view>

namespace velmora::cerampeditor {

// Writes `bytes` to a temporary file beside `path` (a path of this machine), flushes
// it to disk and renames it over `path`, creating the folder when it is missing. The
// new file keeps the permissions of the one it replaces. Raises error 76 "Path not
// found" when the folder cannot be created and 75 "Path/File access error" when the
// file or the folder may not be written (a read-only file stays read-only and
// unchanged). On failure the temporary file is removed and `path` is untouched.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace velmora::cerampeditor
