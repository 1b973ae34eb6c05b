#pragma once
// Reading settings files and tab-separated tables one line at a time.
//
// The whole file is read into memory once; each ReadNextLine cuts the next line out
// of it and splits it into fields. A line ends only at CR LF: a lone CR or LF stays
// inside its field, as the files these tools exchange are written on a platform
// where CR LF is the line end. Files are 8-bit text in Windows-1252, converted to
// UTF-8 when read (a file that starts with the UTF-8 byte order mark is taken as
// UTF-8 instead).
//
// Fields come back in a vector: fields[0] is the line's first field. A line yields at
// least one field; an empty line yields one empty field.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// The reader of the settings files and tables: delimiters may be chosen, text may be
// given directly, and reading past the end quietly yields one empty field.
class TextFileReader {
 public:
  TextFileReader();

  // Loads the file (a path of the system, resolved by ResolvePath) and restarts at
  // its first line. An empty file raises error 44 "The file could not be read.";
  // a missing or unreadable file raises 53 "File not found", 76 "Path not found" or
  // 75 "Path/File access error".
  void SetFile(const std::string& fileName);

  // Loads the text and restarts at its first line. Empty text raises error 44
  // "The text not be read." and leaves the reader empty.
  void SetText(const std::string& aStr);

  // Replaces the delimiter list with aStr (bReplace true) or appends aStr to it.
  // A delimiter holding CR LF raises error 343 "The delimiter contains invalid
  // characters." and leaves the list as it was. Delimiters act as single characters:
  // the search resumes one character after the start of the one found.
  void Delim(bool bReplace, const std::string& aStr);

  // True while a line is left.
  bool MoreLines() const noexcept;

  // The fields of the next line. With no line left (or no delimiter) it returns one
  // empty field and stays where it is, so callers test MoreLines first.
  std::vector<std::string> ReadNextLine();

 protected:
  // The next line, advancing past it; nothing when no line is left.
  bool TakeLine(std::string& line);
  std::vector<std::string> Split(const std::string& line) const;
  void Load(std::string text);

  std::string text_;
  std::size_t position_ = 0;  // 0-based index where the next line begins
  std::vector<std::string> delimiters_;
};

// The reduced reader of LossHunter, RangeTracer and CeRampEditor: Tab is the only
// delimiter, text comes only from a file, and reading past the end is an error.
class TabTextFileReader {
 public:
  // Whether an empty file is refused (error 44, LossHunter and RangeTracer) or read as
  // a file without lines (CeRampEditor).
  enum class EmptyFile { kRefuse, kAllow };

  explicit TabTextFileReader(EmptyFile emptyFile = EmptyFile::kRefuse) : emptyFile_(emptyFile) {}

  // As TextFileReader::SetFile; with EmptyFile::kAllow an empty file is accepted and
  // MoreLines is false at once.
  void SetFile(const std::string& fileName);
  bool MoreLines() const noexcept { return reader_.MoreLines(); }
  // The fields of the next line; with no line left raises error 1 "There are no
  // more lines in the text file.".
  std::vector<std::string> ReadNextLine();

 private:
  class Reader : public TextFileReader {
   public:
    using TextFileReader::Load;
    using TextFileReader::Split;
    using TextFileReader::TakeLine;
  };

  EmptyFile emptyFile_;
  Reader reader_;
};

// The file's content as UTF-8: Windows-1252 bytes converted, or UTF-8 after a byte
// order mark. Raises 53, 76 or 75 as SetFile does.
std::string ReadTextFile(const std::string& fileName);

}  // namespace velmora
