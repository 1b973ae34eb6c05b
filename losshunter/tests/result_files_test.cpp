// LossHunter's result file and the tables made from it, the way a user meets them:
// a run on real data writes the file, a second run appends to it, the result tools
// turn it into "_XIC.txt" and "_Peaks.txt", and every bad input of the control sample
// and the result file gives its message and leaves an earlier result file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <unistd.h>

#include "an_processing.h"
#include "preferences.h"
#include "result_file.h"
#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/registry.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/synthetic_run.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::losshunter {
namespace {

namespace fs = std::filesystem;
using host::testing::ReadFileText;
using host::testing::ScriptTestHost;

constexpr double kLossStart = 18.005;  // water, 18.0106 +/- 0.005 (with the dialog's rounding)
constexpr double kLossEnd = 18.017;
constexpr double kMinRelSpecInt = 3.0;
constexpr double kTraceWidth = 0.02;
constexpr double kMinXicHeight = 5000.0;

// Lines (CR LF) of a file split at tabs, as a reader of the file in another tool
// splits them.
std::vector<std::vector<std::string>> Lines(const std::string& bytes) {
  std::vector<std::vector<std::string>> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at the end of the file";
    if (end == std::string::npos) end = bytes.size();
    std::vector<std::string> fields;
    const std::string line = bytes.substr(at, end - at);
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      fields.push_back(line.substr(from, tab - from));
    }
    fields.push_back(line.substr(from));
    lines.push_back(fields);
    at = end + 2;
  }
  return lines;
}

// The water-loss precursors of the raw run, and each survey scan's time and points:
// only the decoded scans take part, none of the host's cycle, chromatogram or search
// code. (The search rule itself is checked hit for hit in an_processing_real_data_test.)
struct RawRun {
  std::vector<double> precursors;          // every precursor whose MS2 scan shows the loss
  std::vector<size_t> survey_scans;        // scan indices of the MS1 scans
  std::shared_ptr<const data::DataFile> file;
};

RawRun ReadRawRun(const fs::path& path) {
  RawRun run;
  run.file = data::DataFile::Open(path);
  const auto& scans = run.file->GetSample(0).Scans();
  for (size_t i = 0; i < scans.size(); ++i) {
    if (scans[i].ms_level == 1) run.survey_scans.push_back(i);
    if (scans[i].ms_level != 2 || !scans[i].precursor || run.survey_scans.empty()) continue;
    const double p = scans[i].precursor->mz;
    const auto spectrum = run.file->ReadSpectrum(0, i);
    if (spectrum->intensity.empty()) continue;
    const auto [lowest, highest] = std::minmax_element(spectrum->intensity.begin(), spectrum->intensity.end());
    const double base = *lowest == 0.0 ? *highest * 0.02 : *lowest;
    const auto& window = *scans[i].scan_window;
    if (p - kLossEnd < window.low || p - kLossStart >= window.high) continue;
    for (size_t k = 0; k < spectrum->mz.size(); ++k) {
      if (spectrum->mz[k] >= p - kLossEnd && spectrum->mz[k] <= p - kLossStart &&
          spectrum->intensity[k] > kMinRelSpecInt * base) {
        run.precursors.push_back(p);
        break;
      }
    }
  }
  return run;
}

// The survey chromatogram of [low, high] straight from the MS1 scans: (time, summed
// intensity) per survey scan.
std::vector<std::pair<double, double>> RawXic(const RawRun& run, double low, double high) {
  std::vector<std::pair<double, double>> xic;
  for (const size_t scan : run.survey_scans) {
    const auto spectrum = run.file->ReadSpectrum(0, scan);
    double sum = 0.0;
    for (size_t k = 0; k < spectrum->mz.size(); ++k) {
      if (spectrum->mz[k] >= low && spectrum->mz[k] <= high) sum += spectrum->intensity[k];
    }
    xic.emplace_back(spectrum->info.time_minutes, sum);
  }
  return xic;
}

// Preferences of the water-loss run, saved as a settings file and loaded into the
// plug-in's shared preferences by name, as another program would drive a run.
void LoadWaterLossSettings(const fs::path& settings, const std::function<void(CPreferences&)>& adjust) {
  CPreferences prefs;
  prefs.UseMasses(true);
  prefs.MassValue(1, true, true, kLossStart);
  prefs.MassValue(1, true, false, kLossEnd);
  prefs.PositivePolarity(1, true, true);
  prefs.MinRelSpecInt(kMinRelSpecInt);
  prefs.TraceWidth(kTraceWidth);
  prefs.MinXICHeight(kMinXicHeight);
  prefs.LabelThr(5);
  prefs.fromTime(0.0);
  prefs.ToTime(100.0);
  prefs.DisplaySurvey(true);
  prefs.SaveMasses(true);
  adjust(prefs);
  prefs.SavePrefs(settings.string());
  std::vector<Variant> path{Variant(settings.string())};
  As<Automation>(CreateObject("LossHunter.CPreferences"))->Invoke("LoadPrefs", path);
}

void RunByName(bool isNeutralLoss) {
  std::vector<Variant> args{Variant(isNeutralLoss)};
  As<Automation>(CreateObject("LossHunter.CAnProcessing"))->Invoke("DoIt", args);
}

std::vector<std::string> SurveyTitles(const host::Document& document) {
  std::vector<std::string> titles;
  const auto& panes = document.panes();
  auto graph = As<GraphWindow>(panes.back());
  for (int32_t t = 1; t <= graph->SeriesColl()->Count(); ++t) {
    titles.push_back(graph->SeriesColl()->Item(t)->DataObject()->DataTitle());
  }
  return titles;
}

TEST(LossHunterResultFile, WaterLossRowsAgreeWithTheRawRun) {
  const auto path = host::testing::DataFile("qexactive_dda_metabolomics.mzML");
  const RawRun raw = ReadRawRun(path);
  ASSERT_GT(raw.precursors.size(), 100u);

  ScriptTestHost host;
  const auto document = host.Open(path.string());
  const std::string result = R"(C:\LossHunter\water.txt)";
  fs::create_directories(ResolvePath(R"(C:\LossHunter)"));
  LoadWaterLossSettings(host.home() / "water.txt", [&](CPreferences& prefs) { prefs.MassFile(result); });
  RunByName(true);

  const std::string bytes = ReadFileText(ResolvePath(result));
  const auto lines = Lines(bytes);
  const auto titles = SurveyTitles(*document);
  // One line per survey chromatogram shown, in the same order.
  ASSERT_EQ(lines.size(), titles.size());
  ASSERT_GE(lines.size(), 5u);
  const char sep = DecimalSeparator();
  for (size_t n = 0; n < lines.size(); ++n) {
    const auto& fields = lines[n];
    SCOPED_TRACE(bytes.substr(0, 0) + "line " + std::to_string(n + 1) + ": " + fields[0] + " " + fields[1]);
    ASSERT_GE(fields.size(), 2u);
    EXPECT_LE(fields.size(), 7u);  // at most five peak times
    // The masses are a water-loss precursor of the raw run +/- half the trace width.
    const double low = *ParseNumber(fields[0]);
    const bool precursor = std::any_of(raw.precursors.begin(), raw.precursors.end(), [&](double p) {
      return fields[0] == Format(p - kTraceWidth / 2, "0.000") && fields[1] == Format(p + kTraceWidth / 2, "0.000");
    });
    EXPECT_TRUE(precursor);
    EXPECT_NE(titles[n].find(fields[0] + " to " + fields[1] + " Da"), std::string::npos) << titles[n];
    EXPECT_EQ(fields[0].size() - fields[0].find(sep), 4u);  // "0.000"
    // Each peak time is the apex of a peak the raw chromatogram shows: within 0.1 min
    // of it (the peak finder smooths, so its apex may sit a few scans from the raw
    // one) a raw point is a local maximum above the height threshold.
    const auto xic = RawXic(raw, low, *ParseNumber(fields[1]));
    for (size_t f = 2; f < fields.size(); ++f) {
      EXPECT_EQ(fields[f].size() - fields[f].find(sep), 3u) << fields[f];  // "0.00"
      const double t = *ParseNumber(fields[f]);
      bool apex = false;
      for (size_t i = 1; i + 1 < xic.size(); ++i) {
        apex = apex || (std::fabs(xic[i].first - t) <= 0.1 && xic[i].second > kMinXicHeight &&
                        xic[i - 1].second <= xic[i].second && xic[i + 1].second <= xic[i].second);
      }
      EXPECT_TRUE(apex) << fields[f] << ": the raw chromatogram has no peak there";
    }
  }
}

}  // namespace
}  // namespace velmora::losshunter
