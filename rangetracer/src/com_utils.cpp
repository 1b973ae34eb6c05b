/*
 * Holds the shared range lists, checks each range, and turns the lists into the range text file
 * and back. WriteRangeFile checks every pair with RangeFault, builds the text with RangeFileText
 * and replaces the file in one step. ReadRangeFile uses the same RangeFault checks, so a file this
 * code writes passes its own reader. It builds new lists and replaces the shared ones only after
 * the whole file has passed. Every read failure becomes a kWrongDataFile error that names the file
 * and line.
 */
#include "com_utils.h"

#include <algorithm>
#include <optional>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/codepage.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/text_file_reader.h"

namespace velmora::rangetracer::ComUtils {

std::vector<std::string> startMassList;
std::vector<std::string> stopMassList;
int16_t rangeCount = 0;

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int kCountLine = 5;  // three ignored lines and the header come first

// A text as a message may quote it: short, and without the control characters a
// binary file is full of.
std::string Quoted(const std::string& text) {
  // Only the first 40 bytes are shown, so a 50-byte text becomes 40 bytes plus "...", in quotes.
  constexpr size_t kShown = 40;
  std::string shown;
  for (size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    shown += c < 0x20 || c == 0x7F ? '?' : text[i];
  }
  if (text.size() > kShown) shown += "...";
  return "\"" + shown + "\"";
}

// A mass typed with the other decimal separator than the user's is the commonest
// reason a table from another laboratory does not read; say so.
std::string NotANumber(const std::string& text) {
  std::string message = Quoted(text) + " is not a number";
  const char ours = DecimalSeparator();
  const char other = ours == '.' ? ',' : '.';
  std::string swapped = text;
  std::replace(swapped.begin(), swapped.end(), other, ours);
  // The hint appears only when the text held the other separator and swapping it gives a number.
  // For example, with ',' as the user's separator, "12.5" becomes "12,5" and the hint is added.
  if (swapped != text && IsNumeric(swapped)) {
    message += std::string(" (the decimal separator here is \"") + ours + "\")";
  }
  return message;
}

[[noreturn]] void WrongDataFile(const std::string& where, const std::string& why) {
  // The description is the fixed text, an empty line, then "where: why.", which OpenFile shows as
  // it is.
  throw Error(kWrongDataFile, std::string(kWrongDataFileText) + kLineEnd + kLineEnd + where + ": " + why + ".");
}

std::string LineOf(const std::string& fileName, int line) {
  return fileName + ", line " + std::to_string(line);
}

}  // namespace

int16_t RangeListSize() {
  // Taking the larger size lets RangeFileText detect lists of unequal length instead of hiding the
  // difference.
  return static_cast<int16_t>(std::max(startMassList.size(), stopMassList.size()));
}

// Only the exact text "0" counts, so "0.0" is parsed as a stop mass.
bool IsSingleMassStop(const std::string& stopText) { return stopText.empty() || stopText == "0"; }

std::string RangeFault(const std::string& startText, const std::string& stopText) {
  if (startText.empty()) return "there is no start mass";
  const std::optional<double> start = ParseNumber(startText);
  if (!start) return "the start mass " + NotANumber(startText);
  // A single-mass stop skips the stop checks, so only the start must parse.
  if (IsSingleMassStop(stopText)) return {};
  const std::optional<double> stop = ParseNumber(stopText);
  if (!stop) return "the stop mass " + NotANumber(stopText);
  // An equal stop is allowed, which is how a single mass is written.
  if (*stop < *start) return "the start mass " + startText + " lies above the stop mass " + stopText;
  return {};
}

std::string RangeFileText() {
  const size_t n = static_cast<size_t>(RangeListSize());
  if (startMassList.size() != n || stopMassList.size() != n) throw Error::SubscriptOutOfRange();
  std::string text;
  text += "This is the Extracted Ion Chromatograms text file.";
  text += kLineEnd;
  text += "(The first three lines are ignored.)";
  text += kLineEnd;
  text += kLineEnd;
  text += " Nmb \tStart\tStop";
  text += kLineEnd;
  // The count line has a blank on each side; two ranges give " 2 " and then lines such as
  // "1\t100\t100\t".
  text += " " + std::to_string(n) + " " + kLineEnd;
  for (size_t i = 0; i < n; ++i) {
    text += GeneralNumber(static_cast<double>(i + 1)) + '\t' + startMassList[i] + '\t' + stopMassList[i] + '\t' +
            kLineEnd;
  }
  return text;
}

void WriteRangeFile(const std::string& fileName) {
  if (fileName.empty()) return;
  // This is the same limit ReadRangeFile enforces, so the file can be read again.
  if (RangeListSize() > kMaxRanges) {
    throw Error(err::kInvalidCall, "The table holds more than " + std::to_string(kMaxRanges) + " ranges.");
  }
  for (size_t i = 0; i < startMassList.size() && i < stopMassList.size(); ++i) {
    const std::string fault = RangeFault(startMassList[i], stopMassList[i]);
    if (!fault.empty()) throw Error(err::kInvalidCall, "Range " + std::to_string(i + 1) + ": " + fault + ".");
  }
  const std::string bytes = Utf8ToCp1252(RangeFileText());
  rangeCount = RangeListSize();
  ReplaceFileAtomically(ResolvePath(fileName), bytes);
}

void ReadRangeFile(const std::string& fileName) {
  // Read into new lists and take them only when the whole file has been read, so a
  // refused file leaves the ranges of the table as they were.
  std::vector<std::string> starts;
  std::vector<std::string> stops;

  TabTextFileReader reader;
  try {
    reader.SetFile(fileName);
  } catch (const Error& e) {
    WrongDataFile(fileName, e.description());
  }
  std::vector<std::string> fields;
  for (int line = 1; line <= kCountLine; ++line) {
    if (!reader.MoreLines()) {
      WrongDataFile(fileName, "the file ends at line " + std::to_string(line - 1) + ", before the number of ranges in line " +
                                  std::to_string(kCountLine));
    }
    fields = reader.ReadNextLine();
  }
  const std::string& count_text = fields.front();
  const std::optional<double> count = ParseNumber(count_text);
  // The count must be a non-negative whole number, so "2.5" and "-1" are both refused.
  if (!count || *count < 0 || *count != static_cast<double>(static_cast<int64_t>(*count))) {
    WrongDataFile(LineOf(fileName, kCountLine), Quoted(count_text) + " is not the number of ranges");
  }
  if (*count > kMaxRanges) {
    WrongDataFile(LineOf(fileName, kCountLine), "the file holds " + GeneralNumber(*count) +
                                                    " ranges; a table holds at most " + std::to_string(kMaxRanges));
  }
  // The checks above keep the count between 0 and kMaxRanges, so the cast cannot overflow.
  const int n = static_cast<int>(*count);
  for (int i = 1; i <= n; ++i) {
    const int line = kCountLine + i;
    if (!reader.MoreLines()) {
      WrongDataFile(fileName, "line " + std::to_string(kCountLine) + " announces " + std::to_string(n) +
                                  " ranges, but the file holds only " + std::to_string(i - 1));
    }
    fields = reader.ReadNextLine();
    // Fields past the third, such as the one after the trailing tab, are ignored, and the range
    // number in field 0 is not checked.
    if (fields.size() < 3) {
      WrongDataFile(LineOf(fileName, line),
                    "a range line holds the range number, the start mass and the stop mass, separated by tabs");
    }
    const std::string fault = RangeFault(fields[1], fields[2]);
    if (!fault.empty()) WrongDataFile(LineOf(fileName, line), fault);
    starts.push_back(fields[1]);
    stops.push_back(fields[2]);
  }
  // The lists are replaced only here, after all n lines have passed; any lines after them are not
  // read.
  startMassList = std::move(starts);
  stopMassList = std::move(stops);
}

}  // namespace velmora::rangetracer::ComUtils
