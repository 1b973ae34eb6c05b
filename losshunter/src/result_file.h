#pragma once
// LossHunter's result file and the two tables made from it.
//
// The result file holds one line per survey chromatogram a run kept, no header:
// low m/z and high m/z of the extraction ("0.000"), then the apex times of the
// chromatogram's highest peaks, highest first (minutes, "0.00"). Fields are separated
// by one tab, lines end with CR LF, numbers carry the user's decimal separator and the
// text is Windows-1252, so the files read back in the laboratory's other tools.
//
// From it the result tools make "<name>_XIC.txt" (a numbered table of the mass
// ranges that RangeTracer reads) and "<name>_Peaks.txt" (one line per peak, the
// quantitation product's import table). Both tables are written whole to a temporary
// file and renamed into place: a reader never sees half a table.
//
// Paths are the system's (drive letters, backslashes); they are resolved here.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::losshunter {

// The fields of every line of a result file, in order (a line yields at least one
// field; a tab at the end of a line gives no empty last field). Raises
//   53 "The result file '<path>' does not exist.";
//   44 "The result file '<path>' is empty.";
//   the reader's 75/76 with the path when the file cannot be read.
std::vector<std::vector<std::string>> ReadResultFile(const std::string& path);

// "<path without extension>_XIC.txt" and "<path without extension>_Peaks.txt".
std::string XicTablePath(const std::string& resultFile);
std::string QuantInputPath(const std::string& resultFile);

// The "_XIC.txt" table of a result file's lines: the three lines its readers skip,
// the column header "Nmb Start Stop", the line count, then each line numbered from 1.
std::vector<std::vector<std::string>> XicTableRows(const std::vector<std::vector<std::string>>& resultLines);

// The header and one data line of the "_Peaks.txt" import table. The masses are
// written with four decimals, the time with two, in the user's locale.
std::vector<std::string> QuantInputHeader();
std::vector<std::string> QuantInputRow(double startMass, double endMass, int32_t experiment, const std::string& name,
                                       double peakTime);

// Lines joined with tabs and CR LF, as Windows-1252 bytes (error 5 for a character
// the code page lacks).
std::string TabbedText(const std::vector<std::vector<std::string>>& rows);

// The result file of one run, from the moment the run starts until it ends.
//
// Everything that would stop the run from writing is found before the search starts,
// so a long search never ends in an error about the file, and a run that fails leaves
// an earlier result file as it was:
// - replacing: the run's lines are kept until Commit, which replaces the file with
//   them in one rename (or removes it when the run wrote none);
// - appending: each line is appended as it comes, whole (never a torn line); the
//   lines already in the file must be result lines, read here for the no-repeat rule.
class ResultFileWriter {
 public:
  // Raises
  //   52 when no result file is named;
  //   76 "Path not found: ..." when its folder does not exist;
  //   75 "Path/File access error: ..." when the folder, or the file to append to,
  //      may not be written, or the file cannot be read;
  //   13 when, appending, a line of the file is no result line (edited by hand, written
  //      with another decimal separator, not a result file at all): the message names
  //      the line, and nothing is written.
  ResultFileWriter(std::string path, bool append);

  // True when a line that was in the file before the run is centred within
  // `halfWidth` of `mz` (both ends included). Lines of this run do not count.
  bool IsWritten(double mz, double halfWidth) const;

  // Writes one line: at once when appending, at Commit when replacing.
  void AddLine(const std::vector<std::string>& fields);

  // Replacing: the file becomes this run's lines, or is removed when there are none.
  // Appending: nothing left to do.
  void Commit();

 private:
  std::string path_;      // as the user named it
  std::string resolved_;  // on this machine
  bool append_ = false;
  std::vector<double> writtenMasses_;
  // An edited file whose last line has no line end gets one before the first new
  // line, so that line stays whole and the new one starts a line of its own.
  bool needsLineEnd_ = false;
  std::vector<std::vector<std::string>> pending_;
};

}  // namespace velmora::losshunter
