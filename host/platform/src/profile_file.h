#pragma once
// Profile (INI) files with the private-profile rules the scripts were written for.
//
// - "[section]" lines open sections; "key=value" lines inside a section hold values.
//   Blanks around section names, keys and values are ignored; a value wholly in
//   double or single quotes loses its quotes.
// - Sections and keys match without regard to case; the first match counts.
// - Lines that are none of these (comments, text that is not INI at all) are skipped
//   when reading and kept as they are when writing, so a damaged file is read as far
//   as it goes and never loses a line.
// - The files are 8-bit Windows-1252; the texts passed in and out are UTF-8.
//
// These work on the file's bytes; resolving the system's path is the caller's.

#include <optional>
#include <string>

namespace velmora::host {

// The value in the file's content, decoded to UTF-8; nothing when missing.
std::optional<std::string> FindProfileValue(const std::string& content, const std::string& section,
                                            const std::string& key);

// Sets the value in the content (creating section and key as needed). False when a
// text cannot be written in the file's code page or holds a line break.
bool SetProfileValue(std::string& content, const std::string& section, const std::string& key,
                     const std::string& value);

}  // namespace velmora::host
