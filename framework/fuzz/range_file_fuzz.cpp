// libFuzzer target for the text files the scripts read line by line: RangeTracer's
// range files through the reduced reader (TabTextFileReader), read as ReadRangeFile
// does, and the full TextFileReader with the delimiters scripts give it. Seeds:
// corpus/range_file (range files as WriteRangeFile writes them, and tables).
//
// Any velmora::Error is an accepted outcome (ReadRangeFile turns each into its
// "Wrong data file" message); crashes, sanitizer reports and other exceptions are
// faults. Reading past the last line must raise, never loop or read stale text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/text_file_reader.h"
#include "velmora/host/testing/fuzz_support.h"

namespace {

// The range file: four lines not looked at, the count, then one line per range with
// number, start and stop.
void ReadRangeFile(const std::string& path) {
  velmora::TabTextFileReader reader;
  reader.SetFile(path);
  std::vector<std::string> fields;
  for (int line = 0; line < 5; ++line) fields = reader.ReadNextLine();
  const int16_t count = velmora::ToInt16(fields.at(0));
  std::vector<std::string> starts, stops;
  for (int16_t i = 1; i <= count; ++i) {
    fields = reader.ReadNextLine();
    if (fields.size() < 3) throw velmora::Error(-2147221503, "Wrong data file. Unable to read the whole data");
    starts.push_back(fields[1]);
    stops.push_back(fields[2]);
  }
}

// Every line of the text with the given delimiters; the reader must stop.
void ReadTable(const std::string& text, const std::vector<std::string>& delimiters) {
  velmora::TextFileReader reader;
  reader.SetText(text);
  for (size_t i = 0; i < delimiters.size(); ++i) reader.Delim(i == 0, delimiters[i]);
  size_t lines = 0;
  while (reader.MoreLines()) {
    if (reader.ReadNextLine().empty()) std::abort();  // a line yields at least one field
    if (++lines > text.size()) std::abort();          // no progress
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = velmora::testing::WriteFuzzInput("ranges.txt", data, size);
  try {
    ReadRangeFile(path.string());
  } catch (const velmora::Error&) {
  }
  const std::string text(velmora::testing::AsText(data, size));
  for (const auto& delimiters : std::vector<std::vector<std::string>>{{"\t"}, {",", ";"}, {" ", "\xC3\xA4"}, {"ab"}}) {
    try {
      ReadTable(text, delimiters);
    } catch (const velmora::Error&) {
    }
  }
  return 0;
}
