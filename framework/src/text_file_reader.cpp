/*
 * Reads files as bytes, decodes them to UTF-8 text and hands the text out one CRLF-ended line at a
 * time, each line split into fields at a list of delimiters. ReadBytes turns stat and open
 * failures into framework errors. Decode strips a UTF-8 mark or converts from code page 1252.
 * TextFileReader and TabTextFileReader share TakeLine and Split and differ in how they treat empty
 * input and the end of the text.
 */
#include "velmora/framework/text_file_reader.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "velmora/framework/codepage.h"
#include "velmora/framework/error.h"
#include "velmora/framework/paths.h"

namespace velmora {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// ENOENT and ENOTDIR get their own errors; any other number, including EISDIR for a directory,
// becomes an unreadable-access error.
[[noreturn]] void RaiseOpenFailure(int error_number) {
  switch (error_number) {
    case ENOENT:
      throw Error::FileNotFound();
    case ENOTDIR:
      throw Error::PathNotFound();
    default:
      throw Error::PathFileAccess(ErrorKind::kUnreadable);
  }
}

std::string ReadBytes(const std::string& fileName) {
  const std::string path = ResolvePath(fileName);
  if (path.empty()) throw Error::FileNotFound();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) RaiseOpenFailure(errno);
  if (S_ISDIR(info.st_mode)) RaiseOpenFailure(EISDIR);
  std::ifstream in(path, std::ios::binary);
  // A failed open that leaves errno at zero is still reported, as EACCES.
  if (!in) RaiseOpenFailure(errno == 0 ? EACCES : errno);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) RaiseOpenFailure(EIO);
  return bytes;
}

// Bytes of the UTF-8 character that starts with `lead`.
std::size_t CharacterLength(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  // Lead byte 0xC3 gives 2 and 0xE2 gives 3; ASCII and continuation bytes give 1.
  if (byte >= 0xF0) return 4;
  if (byte >= 0xE0) return 3;
  if (byte >= 0xC0) return 2;
  return 1;
}

std::string Decode(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) return std::string(bytes.substr(kUtf8Mark.size()));
  return Cp1252ToUtf8(bytes);
}

}  // namespace

std::string ReadTextFile(const std::string& fileName) { return Decode(ReadBytes(fileName)); }

TextFileReader::TextFileReader() : delimiters_{"\t"} {}

void TextFileReader::Load(std::string text) {
  text_ = std::move(text);
  position_ = 0;
}

void TextFileReader::SetFile(const std::string& fileName) {
  const std::string bytes = ReadBytes(fileName);
  // An empty file throws before Load, so the previous text and position stay.
  if (bytes.empty()) throw Error(44, "The file could not be read.");
  Load(Decode(bytes));
}

void TextFileReader::SetText(const std::string& aStr) {
  // Unlike SetFile, empty text first clears the reader and then throws.
  if (aStr.empty()) {
    Load({});
    throw Error(44, "The text not be read.");
  }
  Load(aStr);
}

void TextFileReader::Delim(bool bReplace, const std::string& aStr) {
  if (aStr.find(kLineEnd) != std::string::npos) throw Error(343, "The delimiter contains invalid characters.");
  if (bReplace) delimiters_.clear();
  delimiters_.push_back(aStr);
}

bool TextFileReader::MoreLines() const noexcept { return position_ < text_.size(); }

bool TextFileReader::TakeLine(std::string& line) {
  if (!MoreLines()) return false;
  std::size_t end = text_.find(kLineEnd, position_);
  if (end == std::string::npos) end = text_.size();
  line = text_.substr(position_, end - position_);
  // After a last line without CRLF the position lands past the end, which ends MoreLines. Text
  // that ends in CRLF yields no trailing empty line.
  position_ = end + kLineEnd.size();
  return true;
}

std::vector<std::string> TextFileReader::Split(const std::string& line) const {
  std::vector<std::string> fields;
  if (line.empty()) {
    fields.emplace_back();
    return fields;
  }
  // Each field runs to the nearest match of any delimiter: with tab, "a\t\tb" gives "a", "" and
  // "b".
  std::size_t p = 0;
  while (p < line.size()) {
    std::size_t end = line.size();
    for (const std::string& delimiter : delimiters_) {
      // An empty delimiter never matches: it would cut nothing off.
      if (delimiter.empty()) continue;
      const std::size_t found = line.find(delimiter, p);
      if (found != std::string::npos && found < end) end = found;
    }
    fields.push_back(line.substr(p, end - p));
    // One character past the delimiter's start, whatever its length.
    p = end < line.size() ? end + CharacterLength(line[end]) : end + 1;
  }
  return fields;
}

std::vector<std::string> TextFileReader::ReadNextLine() {
  std::string line;
  // With no delimiters or no lines left, one empty field comes back instead of an error.
  if (delimiters_.empty() || !TakeLine(line)) return {std::string()};
  return Split(line);
}

void TabTextFileReader::SetFile(const std::string& fileName) {
  const std::string bytes = ReadBytes(fileName);
  if (bytes.empty() && emptyFile_ == EmptyFile::kRefuse) throw Error(44, "The file could not be read.");
  reader_.Load(Decode(bytes));
}

std::vector<std::string> TabTextFileReader::ReadNextLine() {
  std::string line;
  // Unlike TextFileReader, running out of lines throws error 1.
  if (!reader_.TakeLine(line)) throw Error(1, "There are no more lines in the text file.");
  return reader_.Split(line);
}

}  // namespace velmora
