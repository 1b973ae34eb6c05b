#pragma once
// The one rule for every file the host or a script writes. Whatever writes (a command
// of `velmora`, a verb of a session, a host service a script calls, a settings or list
// save through ReplaceFileAtomically) asks CheckWrite before it touches anything:
//
// - A destination that is one of the files being read is refused. "The same file"
//   is the same file of the file system, whatever name or link reaches it (device and
//   inode after following links); a destination that does not exist yet is no source.
// - The permission bits of an existing file and of the folder it is written in are
//   honoured, also for an administrator, whom the kernel lets write anything: a file
//   or folder a user made read-only is not changed behind their back.
// - An existing file is never replaced by one of another kind: its kind is read from
//   its first bytes (a data file is a database, a run is mzML), not from its name.
// - An existing file of the same kind is appended to, replaced, or left alone as the
//   writer's caller says; a user replaces a data file only by asking (`--overwrite`).
//
// Where a path may lead at all is paths.h's part: while the web workspace drives the
// host, a path outside the user's folders is refused where it is resolved, before
// any writer sees it (PathConfinement).
//
// Leaving nothing behind on failure is each writer's part: a file is written beside
// its destination and renamed, a data file is appended to in one transaction.

#include <string>
#include <vector>

#include "velmora/framework/error.h"

namespace velmora {

// What a file holds, read from its first bytes.
enum class FileKind {
  kDataFile,  // a .vdat: a database of the host
  kMzml,      // an mzML run
  kOther,     // text, settings, pictures, methods: anything else
};

// What a writer does with a destination that exists already.
enum class IfExists {
  kAppend,   // adds to it (a sample into a .vdat)
  kReplace,  // replaces it whole (a settings file, a list, a picture, a run asked for)
  kRefuse,   // writes only a new file: replacing one must be asked for
};

struct WriteRequest {
  std::string destination;           // a path of this machine, already resolved
  FileKind kind = FileKind::kOther;  // what is written there
  IfExists ifExists = IfExists::kReplace;
  std::vector<std::string> sources;  // every file the work reads
};

// Checks `request` against the rule above. Raises, naming the file and the cause:
//   76 "Path not found: the folder '<folder>' does not exist." for a missing folder;
//   75 "Path/File access error: '<path>' cannot be written (<cause>)." for a folder, a
//      source, a read-only file or folder, or a file of another kind;
//   58 "File already exists: '<path>' (give --overwrite to replace it)." for kRefuse.
void CheckWrite(const WriteRequest& request);

}  // namespace velmora
