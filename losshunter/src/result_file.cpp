#include "result_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/codepage.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/text_file_reader.h"

namespace velmora::losshunter {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kBadFileName = 52;
constexpr int32_t kEmptyFile = 44;

// True when the permission bits let this process write `path`, and the system agrees.
// The bits count even for an administrator: a result file or folder a user made
// read-only is not written behind their back.
bool MayWrite(const fs::path& path) {
  return PermissionBitsGrantWrite(path.string()) && ::access(path.c_str(), W_OK) == 0;
}

// The lines of a text as the settings and result files are read: CR LF ends a line.
std::vector<std::vector<std::string>> SplitLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  if (text.empty()) return lines;
  TextFileReader reader;
  reader.SetText(text);
  while (reader.MoreLines()) lines.push_back(reader.ReadNextLine());
  return lines;
}

std::string ReadWhole(const std::string& path) {
  try {
    return ReadTextFile(path);
  } catch (const Error& error) {
    throw Error(error.number(), "The result file '" + path + "' could not be read (" + error.description() + ").");
  }
}

bool IsBlankLine(const std::vector<std::string>& fields) { return fields.size() == 1 && fields[0].empty(); }

// A line LossHunter writes: every field a number in the user's locale.
bool IsResultLine(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& field) { return IsNumeric(field); });
}

std::string Shown(const std::vector<std::string>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) text += (i > 0 ? " | " : "") + fields[i];
  constexpr size_t kShownCharacters = 60;
  if (text.size() > kShownCharacters) text = text.substr(0, kShownCharacters) + "...";
  return text;
}

}  // namespace

std::vector<std::vector<std::string>> ReadResultFile(const std::string& path) {
  std::error_code error;
  const fs::path resolved(ResolvePath(path));
  if (!fs::exists(resolved, error)) throw Error(err::kFileNotFound, "The result file '" + path + "' does not exist.");
  auto lines = SplitLines(ReadWhole(path));
  if (lines.empty()) throw Error(kEmptyFile, "The result file '" + path + "' is empty.");
  return lines;
}

std::string XicTablePath(const std::string& resultFile) { return StripExtension(resultFile) + "_XIC.txt"; }

std::string QuantInputPath(const std::string& resultFile) { return StripExtension(resultFile) + "_Peaks.txt"; }

std::vector<std::vector<std::string>> XicTableRows(const std::vector<std::vector<std::string>>& resultLines) {
  std::vector<std::vector<std::string>> rows{
      {"This is the Extracted Ion Chromatograms with Peak List text file."},
      {"(The first three lines are ignored.)"},
      {"xx"},
      {"Nmb", "Start", "Stop"},
      {GeneralNumber(static_cast<double>(std::max<size_t>(resultLines.size(), 1)))},
  };
  for (size_t k = 1; k <= resultLines.size(); ++k) {
    std::vector<std::string> row{std::to_string(k)};
    row.insert(row.end(), resultLines[k - 1].begin(), resultLines[k - 1].end());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> QuantInputHeader() {
  return {"End Mass", "Expected RT", "Experiment", "Extraction Type", "Group Name",
          "Name",     "Period",      "Start Mass", "Use Area"};
}

std::vector<std::string> QuantInputRow(double startMass, double endMass, int32_t experiment, const std::string& name,
                                       double peakTime) {
  // Four decimals: one more than the result file holds, so a mass read back from it
  // is written exactly, and no digit is made up.
  return {Format(endMass, "0.0000"), Format(peakTime, "0.00"), GeneralNumber(experiment), "Scan", "",
          name, "1", Format(startMass, "0.0000"), "TRUE"};
}

std::string TabbedText(const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text.push_back('\t');
      text += row[i];
    }
    text += "\r\n";
  }
  return Utf8ToCp1252(text);
}

ResultFileWriter::ResultFileWriter(std::string path, bool append) : path_(std::move(path)), append_(append) {
  if (path_.empty()) {
    throw Error(kBadFileName, "No result file is set: choose one, or do not save the precursor information.");
  }
  resolved_ = ResolvePath(path_);
  const fs::path file(resolved_);
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw Error::PathNotFound("the folder of the result file '" + path_ + "' does not exist.");
  }
  if (fs::is_directory(file, error)) {
    throw Error::PathFileAccess(ErrorKind::kCannotWrite, "the result file '" + path_ + "' is a folder.");
  }
  const bool exists = fs::exists(file, error);
  // Replacing writes a new file into the folder; appending writes into the file, or
  // makes it in the folder.
  if (exists && !MayWrite(file)) {
    throw Error::PathFileAccess(ErrorKind::kCannotWrite, "the result file '" + path_ + "' is read-only.");
  }
  if ((!append_ || !exists) && !MayWrite(folder)) {
    throw Error::PathFileAccess(ErrorKind::kCannotWrite,
                                 "the folder of the result file '" + path_ + "' may not be written.");
  }
  if (!append_ || !exists) return;

  const std::string text = ReadWhole(path_);
  const auto lines = SplitLines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    const auto& fields = lines[n];
    if (IsBlankLine(fields)) continue;
    if (!IsResultLine(fields)) {
      // Appending to it would mix result lines into a file of another kind, or repeat
      // masses the no-repeat rule cannot read; the user decides what the file is.
      throw Error(err::kTypeMismatch,
                  "The result file '" + path_ + "' has changed since it was written: line " + std::to_string(n + 1) +
                      " (" + Shown(fields) + ") is not a line of masses and peak times with '" +
                      std::string(1, DecimalSeparator()) +
                      "' as decimal separator. Nothing was appended; choose another result file, or replace it.");
    }
    const double first = *ParseNumber(fields[0]);
    writtenMasses_.push_back(fields.size() >= 2 ? (first + *ParseNumber(fields[1])) / 2.0 : first);
  }
  needsLineEnd_ = !text.empty() && !text.ends_with("\r\n");
}

bool ResultFileWriter::IsWritten(double mz, double halfWidth) const {
  return std::any_of(writtenMasses_.begin(), writtenMasses_.end(),
                     [&](double centre) { return std::fabs(centre - mz) <= halfWidth; });
}

void ResultFileWriter::AddLine(const std::vector<std::string>& fields) {
  if (!append_) {
    pending_.push_back(fields);
    return;
  }
  if (needsLineEnd_) {
    AppendTabbedLine(path_, std::vector<std::string>{});
    needsLineEnd_ = false;
  }
  AppendTabbedLine(path_, fields);
}

void ResultFileWriter::Commit() {
  if (append_) return;
  if (pending_.empty()) {
    std::error_code error;
    fs::remove(resolved_, error);
    if (error) {
      throw Error::PathFileAccess(ErrorKind::kCannotWrite,
                                   "the result file '" + path_ + "' could not be removed (" + error.message() + ").");
    }
    return;
  }
  ReplaceFileAtomically(resolved_, TabbedText(pending_), MissingFolder::kRefuse);
}

}  // namespace velmora::losshunter
