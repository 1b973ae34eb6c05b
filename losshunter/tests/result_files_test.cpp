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
#include <optional>
#include <unistd.h>

#include "an_processing.h"
#include "preferences.h"
#include "result_file.h"
#include "tabbed_lines.h"
#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/registry.h"
#include "velmora/host/data/control_run.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/synthetic_run.h"
#include "velmora/host/platform/platform.h"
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

// A planted run: three precursors losing water, two of them 0.6 apart (separate
// found masses, but within half of a 2.0 trace width of each other).
fs::path PlantedRun() {
  static const fs::path path = [] {
    const auto dir = fs::temp_directory_path() / ("losshunter-results-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<data::SyntheticCompound> compounds;
    for (const auto& [mz, apex] : std::vector<std::pair<double, double>>{{300.10, 1.0}, {300.70, 2.0}, {412.20, 3.0}}) {
      data::SyntheticCompound c;
      c.mz = mz;
      c.apex_minutes = apex;
      c.area = 2.0e5;
      c.neutral_losses = {18.0106};
      compounds.push_back(c);
    }
    const auto file = dir / "planted.mzML";
    data::WriteSyntheticMzml(data::MakeSyntheticRun(compounds, {}), file);
    return file;
  }();
  return path;
}

void PlantedPreferences(CPreferences& prefs, const std::string& resultFile, bool append) {
  prefs.UseMasses(true);
  prefs.MassValue(1, true, true, 18.000);
  prefs.MassValue(1, true, false, 18.020);
  prefs.PositivePolarity(1, true, true);
  prefs.MinRelSpecInt(0.5);
  prefs.TraceWidth(2.0);
  prefs.MinXICHeight(kMinXicHeight);
  prefs.fromTime(0.0);
  prefs.ToTime(5.0);
  prefs.DisplaySurvey(true);
  prefs.SaveMasses(true);
  prefs.AppendMasses(append);
  prefs.MassFile(resultFile);
}

std::string RunPlanted(const std::string& resultFile, bool append) {
  ScriptTestHost host;
  host.Open(PlantedRun().string());
  CPreferences prefs;
  PlantedPreferences(prefs, resultFile, append);
  CAnProcessing run(prefs);
  run.DoIt(true, nullptr);
  return ReadFileText(ResolvePath(resultFile));
}

std::string StripExtensionForTest(const std::string& path) { return path.substr(0, path.rfind('.')); }

std::string Row(double mz, std::vector<double> times) {
  std::string row = Format(mz - 1.0, "0.000") + "\t" + Format(mz + 1.0, "0.000");
  for (const double t : times) row += "\t" + Format(t, "0.00");
  return row + "\r\n";
}

TEST(LossHunterResultFile, AppendingRepeatsNoMassReplacingStartsOver) {
  const std::string result = (PlantedRun().parent_path() / "append.txt").string();
  fs::remove(result);
  // A first run writes all three, the two close ones included: masses written during
  // a run do not stop the next.
  const std::string first = RunPlanted(result, true);
  const auto lines = TabbedLines(first);
  ASSERT_EQ(lines.size(), 3u) << first;
  const std::vector<std::pair<double, double>> planted{{300.10, 1.0}, {300.70, 2.0}, {412.20, 3.0}};
  for (size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(lines[n][0], Format(planted[n].first - 1.0, "0.000"));
    EXPECT_EQ(lines[n][1], Format(planted[n].first + 1.0, "0.000"));
    ASSERT_GE(lines[n].size(), 3u);
    // The wide trace of 300.10 holds 300.70's peak as well, and the other way round.
    EXPECT_TRUE(std::any_of(lines[n].begin() + 2, lines[n].end(), [&](const std::string& time) {
      return std::fabs(*ParseNumber(time) - planted[n].second) < 0.03;
    })) << "no peak time at the compound's apex";
  }

  // The same run again, appending: every mass is already there.
  EXPECT_EQ(RunPlanted(result, true), first);

  // The user kept only the first line and saved it without a final line end: the new
  // lines start a line of their own; 300.70 lies within 1.0 of 300.10 and is not
  // repeated, 412.20 is.
  const std::string kept = first.substr(0, first.find("\r\n"));
  std::ofstream(result, std::ios::binary) << kept;
  const std::string appended = RunPlanted(result, true);
  EXPECT_EQ(appended.substr(0, kept.size() + 2), kept + "\r\n");
  const auto after = TabbedLines(appended);
  ASSERT_EQ(after.size(), 2u) << appended;
  EXPECT_EQ(after[1], lines[2]);

  // Replacing: the file holds this run's lines only.
  EXPECT_EQ(RunPlanted(result, false), first);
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
  const auto lines = TabbedLines(bytes);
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
    // one) a raw point is a local maximum above the height threshold. The run's first
    // and last scans have one neighbour: a compound at its strongest there is a peak
    // cut off by the run.
    const auto xic = RawXic(raw, low, *ParseNumber(fields[1]));
    for (size_t f = 2; f < fields.size(); ++f) {
      EXPECT_EQ(fields[f].size() - fields[f].find(sep), 3u) << fields[f];  // "0.00"
      const double t = *ParseNumber(fields[f]);
      bool apex = false;
      for (size_t i = 0; i < xic.size(); ++i) {
        apex = apex || (std::fabs(xic[i].first - t) <= 0.1 && xic[i].second > kMinXicHeight &&
                        (i == 0 || xic[i - 1].second <= xic[i].second) &&
                        (i + 1 == xic.size() || xic[i + 1].second <= xic[i].second));
      }
      EXPECT_TRUE(apex) << fields[f] << ": the raw chromatogram has no peak there";
    }
  }

  // Compounds at their strongest in the run's first or last survey scans are cut off
  // by the run, not missing: the strongest water losers of this run are three such
  // (468.309 rises to 1e8 in the last two scans). Each gets its row, with the border
  // scan's time among its peak times.
  for (const double mz : {468.309, 506.385, 512.268}) {
    SCOPED_TRACE(mz);
    const auto xic = RawXic(raw, mz - kTraceWidth / 2, mz + kTraceWidth / 2);
    ASSERT_GE(xic.size(), 4u);
    const auto top = std::max_element(xic.begin(), xic.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; });
    const bool at_start = top - xic.begin() <= 1, at_end = xic.end() - top <= 2;
    ASSERT_TRUE(at_start || at_end);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::vector<std::string>& fields) {
      return fields[0] == Format(mz - kTraceWidth / 2, "0.000");
    });
    ASSERT_NE(line, lines.end()) << "no row";
    const double border = at_start ? xic.front().first : xic.back().first;
    EXPECT_NE(std::find(line->begin() + 2, line->end(), Format(border, "0.00")), line->end());
  }
}

void SetQuantProductVersion(const std::optional<std::string>& version) {
  CRegistry registry;
  registry.Init(CRegistry::RootKeyLocalMachine, "Software\\Quillon\\Numerra", false);
  if (version) registry.SetRegistryString("Version", *version);
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The two tables, byte for byte, in both decimal locales: the result file is read
// with the user's separator and every number of the tables carries it.
TEST(LossHunterResultTables, XicTableAndQuantInputLineByLine) {
  for (const char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    ScopedDecimalSeparator scoped(separator);
    auto n = [](double value, const char* mask) { return Format(value, mask); };
    ScriptTestHost host;
    const fs::path folder = host.home() / "results";
    fs::create_directories(folder);
    const std::string result = (folder / "run 1.txt").string();
    std::ofstream(result, std::ios::binary) << n(300.09, "0.000") << "\t" << n(300.11, "0.000") << "\t" << n(1.02, "0.00")
                                            << "\t" << n(3.5, "0.00") << "\r\n"
                                            << n(412.19, "0.000") << "\t" << n(412.21, "0.000") << "\t" << n(3.0, "0.00")
                                            << "\r\n"
                                            << n(518.3, "0.000") << "\t" << n(518.32, "0.000") << "\r\n";  // no peak time
    CAnProcessing tools;
    tools.MakeXICTable(result);
    EXPECT_EQ(ReadFileText(folder / "run 1_XIC.txt"),
              "This is the Extracted Ion Chromatograms with Peak List text file.\r\n"
              "(The first three lines are ignored.)\r\n"
              "xx\r\n"
              "Nmb\tStart\tStop\r\n"
              "3\r\n"
              "1\t" + n(300.09, "0.000") + "\t" + n(300.11, "0.000") + "\t" + n(1.02, "0.00") + "\t" + n(3.5, "0.00") + "\r\n"
              "2\t" + n(412.19, "0.000") + "\t" + n(412.21, "0.000") + "\t" + n(3.0, "0.00") + "\r\n"
              "3\t" + n(518.3, "0.000") + "\t" + n(518.32, "0.000") + "\r\n");

    SetQuantProductVersion("2.0");
    tools.MakeQuantInput(result);
    auto line = [&](double start, double end, double time) {
      return n(end, "0.0000") + "\t" + n(time, "0.00") + "\t1\tScan\t\t" + n((start + end) / 2, "0.00") + "_" +
             n(time, "0.00") + "\t1\t" + n(start, "0.0000") + "\tTRUE\r\n";
    };
    EXPECT_EQ(ReadFileText(folder / "run 1_Peaks.txt"),
              "End Mass\tExpected RT\tExperiment\tExtraction Type\tGroup Name\tName\tPeriod\tStart Mass\tUse Area\r\n" +
                  line(300.09, 300.11, 1.02) + line(300.09, 300.11, 3.5) + line(412.19, 412.21, 3.0));
    // Both tables went through a temporary file that is gone.
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"run 1.txt", "run 1_Peaks.txt", "run 1_XIC.txt"}));

    // A result file of one line: line 5 reads 1, one numbered row.
    const std::string single = (folder / "single").string();  // no extension: the table name is added
    std::ofstream(single, std::ios::binary) << n(99.99, "0.000") << "\t" << n(100.01, "0.000") << "\t" << n(0.5, "0.00") << "\r\n";
    tools.MakeXICTable(single);
    EXPECT_EQ(TabbedLines(ReadFileText(folder / "single_XIC.txt"))[4], std::vector<std::string>{"1"});
    EXPECT_EQ(TabbedLines(ReadFileText(folder / "single_XIC.txt")).size(), 6u);
  }
}

// Without version 2 of the quantitation product there is no import table: an older
// one is removed, not left to be taken for this result file, and the user is told.
TEST(LossHunterResultTables, QuantInputNeedsTheProductsSecondVersion) {
  struct Case {
    std::optional<std::string> version;  // nothing: the product is not installed
    bool importable;
  };
  for (const auto& c : {Case{std::nullopt, false}, Case{"1.0", false}, Case{"1.99", false}, Case{"abc", false},
                        Case{"2.0", true}, Case{"2.1.7", true}, Case{"10", true}}) {
    SCOPED_TRACE(c.version.value_or("(none)"));
    ScriptTestHost host;
    const fs::path result = host.home() / "r.txt";
    std::ofstream(result, std::ios::binary) << Format(300.09, "0.000") << "\t" << Format(300.11, "0.000") << "\t"
                                            << Format(1.02, "0.00") << "\r\n";
    std::ofstream(host.home() / "r_Peaks.txt") << "an older table\r\n";
    if (c.version) SetQuantProductVersion(c.version);
    EXPECT_EQ(CAnProcessing::IsNumerraV2(), c.importable);
    int32_t error = 0;
    try {
      CAnProcessing().MakeQuantInput(result.string());
    } catch (const Error& e) {
      error = e.number();
      EXPECT_EQ(e.description(), CAnProcessing::kNoQuantProductText);
    }
    EXPECT_EQ(error, c.importable ? 0 : CAnProcessing::kNoQuantProductError);
    EXPECT_EQ(fs::exists(host.home() / "r_Peaks.txt"), c.importable);
    if (!c.version) {
      // Asking did not write a key for a product that is not there.
      EXPECT_EQ(ReadFileText(host::MachineRegistryFile()).find("Quillon"), std::string::npos);
    }
  }
}

// The result tools on a result file that is not there, empty, holds no peak time, or
// whose table may not be replaced: the message names the file, and an existing table
// stays as it was.
TEST(LossHunterResultTables, BadResultFilesAreNamed) {
  ScriptTestHost host;
  SetQuantProductVersion("2.0");
  const fs::path folder = host.home();
  std::ofstream(folder / "empty.txt").close();
  std::ofstream(folder / "masses only.txt", std::ios::binary) << Format(300.09, "0.000") << "\t" << Format(300.11, "0.000") << "\r\n";
  std::ofstream(folder / "locked.txt", std::ios::binary) << Format(300.09, "0.000") << "\t" << Format(300.11, "0.000") << "\r\n";
  std::ofstream(folder / "locked_XIC.txt") << "kept";
  fs::permissions(folder / "locked_XIC.txt", fs::perms::owner_read | fs::perms::group_read);
  struct Case {
    std::string file;
    bool quant;  // MakeQuantInput, else MakeXICTable
    int32_t error;
    std::string message;  // a part of it
  };
  const std::vector<Case> cases{
      {"missing.txt", false, 53, "missing.txt' does not exist."},
      {"missing.txt", true, 53, "missing.txt' does not exist."},
      {"empty.txt", false, 44, "empty.txt' is empty."},
      {"masses only.txt", true, CAnProcessing::kNoPeakTimesError, "holds no peak times"},
      {"locked.txt", false, 75, "the file is read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      CAnProcessing tools;
      c.quant ? tools.MakeQuantInput((folder / c.file).string()) : tools.MakeXICTable((folder / c.file).string());
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.error);
      EXPECT_NE(e.description().find(c.message), std::string::npos) << e.description();
    }
  }
  EXPECT_EQ(ReadFileText(folder / "locked_XIC.txt"), "kept");
  EXPECT_FALSE(fs::exists(folder / "masses only_Peaks.txt"));
}

// Bad input of a run: what the user named as control sample or result file. Each is
// found before the search (no pane is added), named in the message, and an earlier
// result file stays byte for byte as it was.
TEST(LossHunterResultFile, BadControlOrResultFileStopsTheRunAndKeepsTheEarlierFile) {
  const fs::path folder = PlantedRun().parent_path() / "bad input";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string earlier = Row(300.10, {1.0});
  auto earlier_file = [&](const std::string& name, const std::string& content) {
    std::ofstream((folder / name).string(), std::ios::binary) << content;
    return (folder / name).string();
  };
  std::ofstream(folder / "broken.vdat") << "not a data file";
  fs::create_directories(folder / "locked folder");
  struct Case {
    std::string name;
    std::function<void(CPreferences&)> prepare;
    int32_t error;
    std::string message;   // a part of the message
    std::string file;      // the earlier result file that must stay as it was
  };
  const std::vector<Case> cases{
      {"control file missing",
       [&](CPreferences& p) {
         p.MassFile(earlier_file("r1.txt", earlier));
         p.UseControl(true);
         p.ControlName((folder / "no control.vdat").string());
         p.ControlIndex(1);
       },
       53, "no control.vdat", "r1.txt"},
      {"control sample past the file's samples",
       [&](CPreferences& p) {
         p.MassFile(earlier_file("r2.txt", earlier));
         p.UseControl(true);
         p.ControlName(PlantedRun().string());
         p.ControlIndex(3);
       },
       9, "Sample 3 does not exist", "r2.txt"},
      {"control file damaged",
       [&](CPreferences& p) {
         p.MassFile(earlier_file("r3.txt", earlier));
         p.UseControl(true);
         p.ControlName((folder / "broken.vdat").string());
         p.ControlIndex(1);
       },
       321, "broken.vdat", "r3.txt"},
      {"result folder missing",
       [&](CPreferences& p) { p.MassFile((folder / "no folder" / "r.txt").string()); }, 76, "does not exist", ""},
      {"result folder read-only",
       [&](CPreferences& p) {
         p.MassFile(earlier_file("locked folder/r4.txt", earlier));
         fs::permissions(folder / "locked folder", fs::perms::owner_read | fs::perms::owner_exec);
       },
       75, "may not be written", "locked folder/r4.txt"},
      {"result file read-only, appending",
       [&](CPreferences& p) {
         p.MassFile(earlier_file("r5.txt", earlier));
         fs::permissions(folder / "r5.txt", fs::perms::owner_read);
         p.AppendMasses(true);
       },
       75, "is read-only", "r5.txt"},
      {"result file is a folder", [&](CPreferences& p) { p.MassFile(folder.string()); }, 75, "is a folder", ""},
      {"no result file named", [&](CPreferences& p) { p.MassFile(""); }, 52, "No result file is set", ""},
      {"result file edited into another kind of file",
       [&](CPreferences& p) {
         p.MassFile(earlier_file("r6.txt", earlier + "Compound\tRT\r\n"));
         p.AppendMasses(true);
       },
       13, "line 2 (Compound | RT)", "r6.txt"},
      {"result file written with the other decimal separator",
       [&](CPreferences& p) {
         const std::string other = DecimalSeparator() == '.' ? "300,090\t300,110\r\n" : "300.090\t300.110\r\n";
         p.MassFile(earlier_file("r7.txt", other));
         p.AppendMasses(true);
       },
       13, "line 1", "r7.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTestHost host;
    const auto document = host.Open(PlantedRun().string());
    CPreferences prefs;
    PlantedPreferences(prefs, "", false);
    c.prepare(prefs);
    const std::string before = c.file.empty() ? "" : ReadFileText(folder / c.file);
    try {
      CAnProcessing(prefs).DoIt(true, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.error);
      EXPECT_NE(e.description().find(c.message), std::string::npos) << e.description();
    }
    EXPECT_EQ(document->panes().size(), 1u);
    if (!c.file.empty()) {
      EXPECT_EQ(ReadFileText(folder / c.file), before);
    }
    fs::permissions(folder / "locked folder", fs::perms::owner_all);
  }
}

// The files of a comma-locale user: commas in the result file, read back when the
// next run appends; a file of the other locale is refused by name rather than read as
// other masses.
TEST(LossHunterResultFile, CommaLocaleResultFileReadsBack) {
  const std::string result = (PlantedRun().parent_path() / "comma.txt").string();
  fs::remove(result);
  std::string written;
  {
    ScopedDecimalSeparator comma(',');
    written = RunPlanted(result, true);
    EXPECT_EQ(written.substr(0, 16), "299,100\t301,100\t") << written;
    EXPECT_EQ(written.find('.'), std::string::npos) << written;
    EXPECT_EQ(RunPlanted(result, true), written);  // read back: nothing repeated
    CAnProcessing().MakeXICTable(result);
    EXPECT_NE(ReadFileText(StripExtensionForTest(result) + "_XIC.txt").find("1\t299,100\t301,100\t"), std::string::npos);
  }
  ScopedDecimalSeparator point('.');
  try {
    RunPlanted(result, true);
    ADD_FAILURE() << "a comma file read with '.' as decimal separator";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kTypeMismatch);
    EXPECT_NE(e.description().find("'.' as decimal separator"), std::string::npos) << e.description();
  }
  EXPECT_EQ(ReadFileText(result), written);
}

// Saving without showing the survey chromatograms still writes their rows.
TEST(LossHunterResultFile, SavingWithoutShowingWritesTheSameRows) {
  const std::string shown = (PlantedRun().parent_path() / "shown.txt").string();
  const std::string hidden = (PlantedRun().parent_path() / "hidden.txt").string();
  const std::string expected = RunPlanted(shown, false);
  ScriptTestHost host;
  const auto document = host.Open(PlantedRun().string());
  CPreferences prefs;
  PlantedPreferences(prefs, hidden, false);
  prefs.DisplaySurvey(false);
  CAnProcessing(prefs).DoIt(true, nullptr);
  EXPECT_EQ(document->panes().size(), 1u);  // the TIC alone
  EXPECT_EQ(ReadFileText(hidden), expected);
}

// The control sample on real data: a control made from the run itself without three
// of its water-losing compounds (the example's control, `velmora control`). Every
// other precursor's survey chromatogram is subtracted to nothing, so the result file
// holds exactly the rows of the three, as a run without control wrote them.
TEST(LossHunterResultFile, ControlSubtractionLeavesTheCompoundsTheControlLacks) {
  const auto path = host::testing::DataFile("qexactive_dda_metabolomics.mzML");
  const std::vector<double> lacking{300.290, 402.231, 526.248};
  ScriptTestHost host;
  const std::string control = R"(C:\LossHunter\qexactive_control.vdat)";
  fs::create_directories(ResolvePath(R"(C:\LossHunter)"));
  data::WriteControlRun(*data::DataFile::Open(path), 0, {lacking, 0.05}, ResolvePath(control));

  host.Open(path.string());
  const std::string without = R"(C:\LossHunter\without control.txt)";
  const std::string with = R"(C:\LossHunter\with control.txt)";
  LoadWaterLossSettings(host.home() / "water.txt", [&](CPreferences& prefs) { prefs.MassFile(without); });
  RunByName(true);
  LoadWaterLossSettings(host.home() / "water.txt", [&](CPreferences& prefs) {
    prefs.MassFile(with);
    prefs.UseControl(true);
    prefs.ControlName(control);
    prefs.ControlIndex(1);
  });
  RunByName(true);

  std::string expected;
  for (const auto& fields : TabbedLines(ReadFileText(ResolvePath(without)))) {
    const double centre = (*ParseNumber(fields[0]) + *ParseNumber(fields[1])) / 2;
    if (std::none_of(lacking.begin(), lacking.end(), [&](double mz) { return std::fabs(mz - centre) < 0.01; })) continue;
    for (size_t f = 0; f < fields.size(); ++f) expected += (f > 0 ? "\t" : "") + fields[f];
    expected += "\r\n";
  }
  EXPECT_EQ(TabbedLines(expected).size(), lacking.size());
  EXPECT_EQ(ReadFileText(ResolvePath(with)), expected);
  EXPECT_TRUE(host::testing::MessageTexts(host.ui()).empty());
}

// Another program makes the tables by name, and builds an import table line by line.
TEST(LossHunterResultTables, ResultToolsByName) {
  ScriptTestHost host;
  const fs::path result = host.home() / "named.txt";
  std::ofstream(result, std::ios::binary) << Format(300.09, "0.000") << "\t" << Format(300.11, "0.000") << "\t"
                                          << Format(1.02, "0.00") << "\r\n";
  auto tools = As<Automation>(CreateObject("LossHunter.CAnProcessing"));
  std::vector<Variant> path{Variant(result.string())};
  tools->Invoke("MakeXICTable", path);
  EXPECT_EQ(TabbedLines(ReadFileText(host.home() / "named_XIC.txt")).size(), 6u);

  const std::string import = (host.home() / "built.txt").string();
  for (const bool first : {true, false}) {
    std::vector<Variant> args{Variant(300.09), Variant(300.11), Variant(int32_t{1}), Variant(std::string("300.10_1.02")),
                              Variant(first), Variant(first ? 1.02 : 3.5), Variant(import)};
    tools->Invoke("AddOneNRTestToImport", args);
  }
  const auto lines = TabbedLines(ReadFileText(import));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], QuantInputHeader());
  EXPECT_EQ(lines[2], (std::vector<std::string>{Format(300.11, "0.0000"), Format(3.5, "0.00"), "1", "Scan", "",
                                                "300.10_1.02", "1", Format(300.09, "0.0000"), "TRUE"}));
  // Without the quantitation product the member says so by name as well.
  EXPECT_THROW(tools->Invoke("MakeQuantInput", path), Error);
}

}  // namespace
}  // namespace velmora::losshunter
