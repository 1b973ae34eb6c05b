#pragma once
// Where the system's paths land on this machine.
//
// The scripts and their settings name files the way their original platform did:
// drive letters and backslashes ("C:\Exclusion List.txt"). Every path goes through
// ResolvePath before it reaches the file system, so those defaults keep working.

#include <string>
#include <string_view>

namespace velmora {

// The folder that holds the emulated drives: $VELMORA_HOME, or ~/.velmora when unset.
std::string VelmoraHome();

// Maps a path of the system to a path of this machine:
// - "X:\rest" or "X:/rest" (any drive letter) becomes "$VELMORA_HOME/drive_x/rest";
//   "." and ".." inside rest are resolved without leaving the drive's folder, as a
//   drive root cannot be climbed above;
// - every other path keeps its text, with backslashes turned into '/'.
std::string ResolvePath(std::string_view path);

// ResolvePath for a file about to be written: when the path lies on an emulated
// drive, that drive's root folder ($VELMORA_HOME/drive_x) is made first, since a
// drive's root always exists where these paths come from ("C:\Exclusion List.txt"
// is a default that must work in a fresh home). Deeper folders are the user's: a
// write into a missing one fails as it would there.
std::string ResolvePathForWriting(std::string_view path);

// The folder, ending with '/', of the loaded library that holds `code` (a function of
// the caller's own): a plug-in's folder, or the test program's that links the same
// code. Scripts keep their settings files there, beside themselves. Empty when no
// loaded library holds the address.
std::string LibraryFolderOf(const void* code);

}  // namespace velmora
