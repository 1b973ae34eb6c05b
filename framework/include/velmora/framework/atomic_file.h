#pragma once
// Replacing a file so that readers see either the old content or the new, never a
// half-written file: other programs may read a settings or ramp file at any moment,
// and a crash or a full disk during a save must neither truncate it nor lose the
// previous content.

#include <string>
#include <string_view>

namespace velmora {

// What a save does when the file's folder is missing:
//   kCreate      create it and any missing folders above it;
//   kCreateLast  create the folder itself, but only inside a folder that exists (a
//                Preferences folder of an installation, never a whole mistyped
//                installation path);
//   kRefuse      raise 76.
enum class MissingFolder { kCreate, kCreateLast, kRefuse };

// Writes `bytes` to a temporary file beside `path` (a path of this machine, already
// resolved), flushes it to disk and renames it over `path`. A missing folder is
// created or refused as `missingFolder` says. The new file keeps the permissions of
// the one it replaces. Raises
//   76 "Path not found: the folder '<folder>' does not exist." when the folder is missing and
//      may not or cannot be created;
//   75 "Path/File access error: '<path>' cannot be written (<cause>)." when the file
//      or the folder may not be written or the write fails: the cause is the
//      system's ("No space left on device", "Read-only file system", "Permission
//      denied") or "the file is read-only" for a file whose mode allows no writing
//      (it stays read-only and unchanged).
// On failure the temporary file is removed and `path` is untouched.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                           MissingFolder missingFolder = MissingFolder::kCreate);

// The writing half of ReplaceFileAtomically, for a caller that checks the destination
// itself and reports a failure its own way (the settings stores, under their lock):
// removes what killed writers left (RemoveOrphanedTemporaryFiles), writes `bytes` to a
// new temporary file beside `path`, created exclusively and readable by this user only
// until it has the permissions of the file it replaces, flushes it to disk, renames it
// over `path` and flushes the folder. Returns 0, or the errno of the step that failed
// with the temporary file removed and `path` untouched.
int WriteAndReplace(const std::string& path, std::string_view bytes);

// The temporary file this process writes `path` through: ".<name>.<pid>.tmp" in the
// same folder (the same file system, so the rename is atomic). With a `part`, a further
// file or folder the writer keeps beside it, ".<name>.<pid>.tmp.<part>" (a run staged
// on the way to a data file): RemoveOrphanedTemporaryFiles clears it with the
// temporary file.
std::string TemporaryPathFor(const std::string& path);
std::string TemporaryPathFor(const std::string& path, std::string_view part);

// Removes what writers of `path` that were killed mid-write left beside it: the
// temporary files of processes that no longer run, a database's "-journal" beside such
// a file, and their parts (files or whole folders). A running writer's file is never
// touched, so two processes saving at once do not disturb each other. Every writer
// calls this before it writes, so leftovers never pile up.
void RemoveOrphanedTemporaryFiles(const std::string& path);

// True when the permission bits of `path` let this process write it: the owner's bit
// for its owner, the group's for a member of the file's group (supplementary groups
// included), else the others' bit. An administrator passes the kernel's check whatever
// the bits say, but a file or folder a user made read-only is not to be changed
// behind their back, so writers ask this as well as the system. False when `path`
// cannot be examined.
bool PermissionBitsGrantWrite(const std::string& path);

}  // namespace velmora
