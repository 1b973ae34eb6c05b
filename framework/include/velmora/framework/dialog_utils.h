#pragma once
// Path and file helpers shared by the dialogs (the MDialogUtils and MFileUtils modules).
//
// Paths are the system's own text: the splitting routines treat both '\' and '/' as
// separators and never touch the file system; FileExists and AppendTabbedLine go
// through ResolvePath (paths.h). None of the splitting routines fails on empty text.

#include <span>
#include <string>
#include <string_view>

namespace velmora {

// True when the file's length can be read; false on any failure (missing file, bad
// path, a folder, no access, a path outside the folders a PathConfinement allows).
// An empty file exists.
bool FileExists(std::string_view path);

// The text after the last separator; the whole text when there is none; empty when
// the text ends with a separator.
std::string FileNameOf(std::string_view path);

// The text up to and including the last separator; empty when there is none.
std::string DirectoryOf(std::string_view path);

// The text before the last point of the file name; the whole text when the name has
// no point. A point inside a folder name ("C:\run.2\data") is not an extension.
std::string StripExtension(std::string_view fileName);

// The text before the second underscore counted from the end ("batch_01_method" gives
// "batch"); the whole text when it holds fewer than two underscores.
std::string TextBeforeSecondLastUnderscore(std::string_view text);

// Appends one line to the file (created when missing): the fields joined by one tab,
// then CR LF. The text is written in Windows-1252; a field holding a character the
// code page lacks raises error 5 and nothing is written. A file that cannot be opened
// or written raises error 75 ("Path/File access error") or 76 ("Path not found"); a
// drive's root folder ("C:\") is made when missing, as a drive root always exists.
// A write that fails part-way (a full disk) is cut back: the file keeps whole lines.
void AppendTabbedLine(std::string_view fileName, std::span<const std::string> fields);

}  // namespace velmora
