#pragma once
// The 8-bit code page of the system's text files.
//
// Settings, result and list files are read and written by other tools of the users'
// laboratories in Windows-1252; inside the system all text is UTF-8. The conversion
// happens at the file boundary, and text that cannot be represented is refused rather
// than written as something else.

#include <string>
#include <string_view>

namespace velmora {

// UTF-8 to Windows-1252. Raises error 5 naming the character when the text holds a
// character the code page lacks, or when the text is not valid UTF-8.
std::string Utf8ToCp1252(std::string_view utf8);

// The bytes of a text file for readers that take Windows-1252 or, behind a byte order
// mark, UTF-8 (ReadTextFile, TextFileReader): Windows-1252 whenever every character
// has a byte there, so other tools keep reading the files as before, else UTF-8 with
// the mark, so a path or name in any script is kept rather than refused. Raises
// error 5 only for text that is not valid UTF-8.
std::string Utf8ToTextFile(std::string_view utf8);

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Windows-1252 to UTF-8. Every byte converts; the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// value, so a file read and written back keeps its bytes.
std::string Cp1252ToUtf8(std::string_view cp1252);

}  // namespace velmora
