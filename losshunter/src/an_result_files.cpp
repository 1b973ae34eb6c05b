// CAnProcessing: the control sample and the result files. The control sample is
// opened before the search starts (a control that cannot be used as named is the
// user's to correct, and says so at once); whether its acquisition matches the
// sample's is decided after the search, silently. The result file of a run, and the
// tables the dialog's result tools make from a result file.
#include <charconv>
#include <filesystem>

#include "an_processing.h"
#include "result_file.h"
#include "velmora/framework/atomic_file.h"
#include "velmora/framework/components.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/settings.h"

namespace velmora::losshunter {
namespace {

constexpr const char* kQuantProductKey = "Software\\Quillon\\Numerra";
// The version from which the quantitation product imports "_Peaks.txt" tables.
constexpr double kQuantProductVersion = 2.0;

// The leading number of a version text ("2.1", "2.0.3"): a registry value written by
// an installer, so '.' whatever the user's locale.
double VersionNumber(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  while (first != last && *first == ' ') ++first;
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
  return error == std::errc() && end != first ? value : 0.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Control sample

void CAnProcessing::OpenControlSample() {
  controlInfo_ = Ref<SampleInfo>();
  if (!prefs_.UseControl()) return;
  const std::string& file = prefs_.ControlName();
  if (file.empty()) {
    throw Error(err::kFileNotFound, "No control sample is set: choose its data file, or do not subtract a control.");
  }
  try {
    controlInfo_ = New<DataFileAccess>()->OpenSample(file, prefs_.ControlIndex());
  } catch (const Error& error) {
    throw Error(error.number(), "The control sample (sample " + std::to_string(prefs_.ControlIndex()) + " of '" +
                                    file + "') cannot be used: " + error.description());
  }
}

bool CAnProcessing::CheckControlCompatible() {
  if (!prefs_.UseControl() || !controlInfo_) return false;
  try {
    const int32_t controlSample = prefs_.ControlIndex();
    const int32_t count = controlInfo_->ExperimentCount(controlSample, 0);
    for (int32_t i = 0; i < count; ++i) {
      auto controlExperiment = controlInfo_->Experiment(controlSample, 0, i);
      auto sampleExperiment = sampleInfo_->Experiment(sample_, 0, i);
      const int16_t type = controlExperiment->ScanType();
      if (type != sampleExperiment->ScanType()) return false;
      if (i == 0 && IsQuadrupoleSurvey(type)) {
        // The survey ranges of both must start at the same m/z, range by range.
        std::vector<double> starts;
        for (int32_t j = 0; j < sampleExperiment->MassRangeCount(); ++j) {
          starts.push_back(sampleExperiment->MassRange(j)->StartMass());
        }
        for (int32_t j = 0; j < controlExperiment->MassRangeCount(); ++j) {
          if (static_cast<size_t>(j) >= starts.size() ||
              controlExperiment->MassRange(j)->StartMass() != starts[static_cast<size_t>(j)]) {
            return false;
          }
        }
      }
    }
    return true;
  } catch (const Error&) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// The result file of a run

void CAnProcessing::PrepareResultFile() {
  resultFile_ = std::make_unique<ResultFileWriter>(prefs_.MassFile(), prefs_.AppendMasses());
}

void CAnProcessing::WriteResultRow(double mz, const std::vector<double>& peakTimes) {
  if (!prefs_.SaveMasses() || !resultFile_) return;
  const double halfWidth = prefs_.TraceWidth() / 2.0;
  // A precursor an earlier run already wrote is not repeated; two close precursors of
  // this run are both written.
  if (resultFile_->IsWritten(mz, halfWidth)) return;
  std::vector<std::string> fields{Format(mz - halfWidth, "0.000"), Format(mz + halfWidth, "0.000")};
  for (const double time : peakTimes) fields.push_back(Format(time, "0.00"));
  resultFile_->AddLine(fields);
}

void CAnProcessing::CommitResultFile() {
  if (!resultFile_) return;
  resultFile_->Commit();
  resultFile_.reset();
}

// ---------------------------------------------------------------------------
// The result tools

void CAnProcessing::MakeXICTable(const std::string& resultFile) {
  const auto lines = ReadResultFile(resultFile);
  const std::string table = XicTablePath(resultFile);
  ReplaceFileAtomically(ResolvePath(table), TabbedText(XicTableRows(lines)), MissingFolder::kRefuse);
}

void CAnProcessing::MakeQuantInput(const std::string& resultFile) {
  const bool importable = IsNumerraV2();
  const auto lines = ReadResultFile(resultFile);
  const std::string importFile = QuantInputPath(resultFile);
  const std::string resolved = ResolvePath(importFile);
  if (!importable) {
    // A table left from an earlier conversion would be taken for this one.
    std::error_code ignored;
    std::filesystem::remove(resolved, ignored);
    throw Error(kNoQuantProductError, kNoQuantProductText);
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& fields : lines) {
    if (fields.size() < 2) continue;
    const auto start = ParseNumber(fields[0]);
    const auto end = ParseNumber(fields[1]);
    if (!start || !end) continue;
    const std::string centre = Format((*start + *end) / 2.0, "0.00");
    for (size_t f = 2; f < fields.size(); ++f) {
      const auto time = ParseNumber(fields[f]);
      if (!time) continue;  // an empty or edited field is no peak time
      if (rows.empty()) rows.push_back(QuantInputHeader());
      rows.push_back(QuantInputRow(*start, *end, 1, centre + "_" + fields[f], *time));
    }
  }
  if (rows.empty()) {
    std::error_code ignored;
    std::filesystem::remove(resolved, ignored);
    throw Error(kNoPeakTimesError, "The result file '" + resultFile +
                                       "' holds no peak times, so there is nothing to quantify; '" +
                                       FileNameOf(importFile) + "' was not written.");
  }
  ReplaceFileAtomically(resolved, TabbedText(rows), MissingFolder::kRefuse);
}

void CAnProcessing::AddOneNRTestToImport(double startMass, double endMass, int32_t experiment,
                                         const std::string& name, bool isFirstLine, double peakTime,
                                         const std::string& importFile) {
  if (isFirstLine) AppendTabbedLine(importFile, QuantInputHeader());
  AppendTabbedLine(importFile, QuantInputRow(startMass, endMass, experiment, name, peakTime));
}

bool CAnProcessing::IsNumerraV2() {
  // Read without opening the key: asking must not create an empty key for a product
  // that is not installed. A missing value reads as version 1.0.
  try {
    const std::string version = ReadRegistryValue(RegistryRoot::LocalMachine, kQuantProductKey, "Version");
    return VersionNumber(version.empty() ? "1.0" : version) >= kQuantProductVersion;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace velmora::losshunter
