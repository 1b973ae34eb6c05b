#pragma once
// ComUtils: the ranges shared by RangeTracer's table, its range files and the
// extraction, and the range text file itself.
//
// A range file is 8-bit text (Windows-1252), every line ended by CR LF:
//
//   This is the Extracted Ion Chromatograms text file.
//   (The first three lines are ignored.)
//   <empty>
//    Nmb <Tab>Start<Tab>Stop
//    n                                  (the number of ranges, a blank either side)
//   i<Tab>start<Tab>stop<Tab>           (one line per range, i from 1 to n)
//
// The masses are kept as the text the user typed or the file gave, in the user's
// number format, so a file is written back exactly as it was read. A single mass is
// written with the same text as start and stop; a stop of "0" also means a single
// mass (tables written by earlier versions of this script carry it).
//
// Whatever the file is named (.txt or .xls), its content is the same tab-separated text.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::rangetracer {

// The most ranges a table holds: a file that announces more is refused. The grid's row
// count (ranges, an empty row and the header) is a 16-bit number in the stored
// settings, and every row is stored for the user when the dialog closes.
inline constexpr int kMaxRanges = 1000;

// The first application-defined error number (80040001 hexadecimal).
inline constexpr int32_t kWrongDataFile = static_cast<int32_t>(0x80040001u);
inline constexpr const char* kWrongDataFileText = "Wrong data file. Unable to read the whole data";

namespace ComUtils {

// Start and stop mass text of each range (entry k of both is range k + 1); for a
// single mass both hold its text. Refilled by Open, Save As, Clear and Extract.
extern std::vector<std::string> startMassList;
extern std::vector<std::string> stopMassList;
// The number of ranges written to the last file.
extern int16_t rangeCount;

// The larger of the two lists' sizes.
int16_t RangeListSize();

// True for the stop text that means "no stop": empty, or "0".
bool IsSingleMassStop(const std::string& stopText);

// Why a range (start and stop text, stop as given) cannot be a range of a table, or
// nothing when it can: the start must be a number in the user's format, the stop
// empty, "0" or a number not below the start. Used for the files read and written,
// so every file this script writes it can read again.
std::string RangeFault(const std::string& startText, const std::string& stopText);

// The file's full content (UTF-8) for the two lists.
std::string RangeFileText();

// Writes the lists to the file (a path of the system), replacing it in one step;
// returns without writing when fileName is empty. Sets rangeCount. Raises 5 when a
// mass holds a character the file's code page lacks, 75/76 when the file cannot be
// written, and ranges that fail RangeFault as error 5 naming the range.
void WriteRangeFile(const std::string& fileName);

// Reads a range file into the two lists. Any failure (missing, empty or unreadable
// file, fewer range lines than announced, a line with fewer than three fields, a
// count or a mass that is not a number, a start above its stop, more than kMaxRanges
// ranges) raises kWrongDataFile whose description is kWrongDataFileText followed by
// an empty line and the file and line at fault; the lists are then unchanged.
void ReadRangeFile(const std::string& fileName);

}  // namespace ComUtils
}  // namespace velmora::rangetracer
