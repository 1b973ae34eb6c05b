#pragma once
// Where the system's paths land on this machine.
//
// The scripts and their settings name files the way their original platform did:
// drive letters and backslashes ("C:\Exclusion List.txt"). Every path goes through
// ResolvePath before it reaches the file system, so those defaults keep working.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/framework/error.h"

namespace velmora {

// The folder that holds the emulated drives: $VELMORA_HOME, or ~/.velmora when unset.
std::string VelmoraHome();

// "X:", "X:\rest" or "X:/rest" with any drive letter: a path of the system's drives.
bool IsDrivePath(std::string_view path);

// Maps a path of the system to a path of this machine:
// - "X:\rest" or "X:/rest" (any drive letter) becomes "$VELMORA_HOME/drive_x/rest";
//   "." and ".." inside rest are resolved without leaving the drive's folder, as a
//   drive root cannot be climbed above;
// - every other path keeps its text, with backslashes turned into '/'.
//
// While a PathConfinement is in force, a path that lies outside its folders is refused
// here (PathOutsideYourFolders), so nothing a script or the host is handed reaches the
// file system outside them.
std::string ResolvePath(std::string_view path);

// The inverse of ResolvePath for the emulated drives: a file under
// $VELMORA_HOME/drive_c is named the system's way again ($VELMORA_HOME/drive_c/a/b.txt
// is "C:\a\b.txt"), so a script is handed the paths it would be handed there. Any
// other path keeps its text. `path` is a resolved, canonical path.
std::string SystemPath(const std::filesystem::path& path);

// ResolvePath for a file about to be written: when the path lies on an emulated
// drive, that drive's root folder ($VELMORA_HOME/drive_x) is made first, since a
// drive's root always exists where these paths come from ("C:\Exclusion List.txt"
// is a default that must work in a fresh home). Deeper folders are the user's: a
// write into a missing one fails as it would there.
std::string ResolvePathForWriting(std::string_view path);

// ---- confinement ----------------------------------------------------------------
// A user working through the web page names files in their own folders only: the
// page's open, file dialogs and listings, and every path a script resolves while the
// page drives it (a file name typed into a script's dialog). One rule decides:
// - a ".." component is refused before anything resolves the path;
// - drive paths map as ResolvePath maps them, relative ones start at `base`;
// - links are followed (weakly_canonical): a link inside a folder that leads out of
//   it is outside, a link from outside into a folder is inside;
// - the resolved path must lie in one of `folders` (canonical paths).
// Whether the file exists plays no part, so the refusal says nothing about files
// outside the folders.
std::optional<std::filesystem::path> PathInFolders(std::string_view path, const std::filesystem::path& base,
                                                   const std::vector<std::filesystem::path>& folders);

// The one refusal of the rule: 75 "Path/File access error: '<path>' is not in one of
// your folders.", the same whether or not such a file exists.
Error PathOutsideYourFolders(std::string_view path);

// While one lives, ResolvePath and ResolvePathForWriting raise PathOutsideYourFolders,
// on the thread that made it, for a path outside `folders` (relative paths start at
// the current folder). The web workspace's host thread, where every script it runs
// works, keeps one for as long as it serves; `velmora play` and the other commands
// keep none: a session file is the user's own program. Confinements nest (made and
// ended in reverse order): the innermost is in force.
class PathConfinement {
 public:
  explicit PathConfinement(std::vector<std::filesystem::path> folders);
  ~PathConfinement();
  PathConfinement(const PathConfinement&) = delete;
  PathConfinement& operator=(const PathConfinement&) = delete;

 private:
  std::shared_ptr<const std::vector<std::filesystem::path>> previous_;
};

// The folder, ending with '/', of the loaded library that holds `code` (a function of
// the caller's own): a plug-in's folder, or the test program's that links the same
// code. Scripts keep their settings files there, beside themselves. Empty when no
// loaded library holds the address.
std::string LibraryFolderOf(const void* code);

}  // namespace velmora
