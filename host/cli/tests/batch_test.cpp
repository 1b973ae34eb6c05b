// `velmora batch` and `velmora study` as a chemist runs them: the real binary over
// copies of the bundled data-dependent run, in a private home. The study table is
// checked against what each run's own result file says and against the raw spectra
// (read here straight from the data file), never through the study code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "velmora/host/data/data_file.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/run_program.h"

namespace velmora::host {
namespace {

namespace fs = std::filesystem;

const std::string kData = VELMORA_DATA_DIR;
const std::string kRun = kData + "/qexactive_dda_metabolomics.mzML";
const std::string kTemplate = std::string(VELMORA_SOURCE_DIR) + "/examples/losshunter_batch.session";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A number of a result file, whichever decimal separator the run's locale wrote.
double Number(std::string text) {
  std::replace(text.begin(), text.end(), ',', '.');
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return std::strtod(text.c_str(), nullptr);
}

using Result = velmora::testing::ProgramResult;

// One precursor peak of a run's result file.
struct Peak {
  double start = 0.0;
  double end = 0.0;
  double time = 0.0;
};

std::vector<Peak> ResultPeaks(const fs::path& file) {
  std::vector<Peak> peaks;
  for (const auto& line : Split(Slurp(file), '\n')) {
    const auto fields = Split(line, '\t');
    if (fields.size() < 2) continue;
    for (size_t k = 2; k < fields.size(); ++k) peaks.push_back({Number(fields[0]), Number(fields[1]), Number(fields[k])});
  }
  return peaks;
}

struct Table {
  std::vector<std::string> runs;
  struct Row {
    double mz = 0.0;
    double time = 0.0;
    int found = 0;
    std::vector<double> heights;
  };
  std::vector<Row> rows;
};

Table ReadTable(const fs::path& file) {
  Table table;
  const auto lines = Split(Slurp(file), '\n');
  const auto header = Split(lines.at(0), '\t');
  EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 3),
            (std::vector<std::string>{"mz", "rt_min", "runs_found"}));
  table.runs.assign(header.begin() + 3, header.end());
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto fields = Split(lines[i], '\t');
    EXPECT_EQ(fields.size(), header.size()) << "line " << i + 1;
    for (const auto& field : fields) EXPECT_EQ(field.find(','), std::string::npos) << "a '.' decimal: " << lines[i];
    Table::Row row{std::strtod(fields[0].c_str(), nullptr), std::strtod(fields[1].c_str(), nullptr),
                   std::atoi(fields[2].c_str()), {}};
    for (size_t c = 3; c < fields.size(); ++c) row.heights.push_back(std::strtod(fields[c].c_str(), nullptr));
    table.rows.push_back(std::move(row));
  }
  return table;
}

// The survey chromatogram's height as the raw spectra give it: the intensities
// between `start` and `end` summed in the survey scan nearest `time`. The result file
// gives the range rounded to 0.001, so `widen` (0.0005) takes in a peak that lay just
// inside the range LossHunter extracted.
double RawHeight(const data::DataFile& file, const Peak& peak, double widen) {
  const auto& sample = file.GetSample(0);
  const auto& times = sample.CycleTimes();
  size_t nearest = 0;
  for (size_t c = 1; c < times.size(); ++c) {
    if (std::fabs(times[c] - peak.time) < std::fabs(times[nearest] - peak.time)) nearest = c;
  }
  const auto spectrum = file.ReadSpectrum(0, 0, nearest);
  double sum = 0.0;
  for (size_t i = 0; spectrum && i < spectrum->mz.size(); ++i) {
    if (spectrum->mz[i] >= peak.start - widen && spectrum->mz[i] <= peak.end + widen) sum += spectrum->intensity[i];
  }
  return sum;
}

// The bundled run with every scan `minutes` later, written here without the index
// (an indexed file's offsets would no longer hold).
void WriteShiftedRun(const fs::path& path, double minutes) {
  const std::string text = Slurp(kRun);
  const size_t begin = text.find("<mzML");
  const size_t end = text.find("</mzML>") + 7;
  std::string body = text.substr(begin, end - begin);
  static const std::regex kTime(R"re(name="scan start time" value="([0-9.eE+-]+)")re");
  std::string shifted;
  auto last = body.cbegin();
  for (std::sregex_iterator it(body.begin(), body.end(), kTime), stop; it != stop; ++it) {
    shifted.append(last, (*it)[1].first);
    char value[32];
    std::snprintf(value, sizeof value, "%.7f", std::strtod((*it)[1].str().c_str(), nullptr) + minutes);
    shifted += value;
    last = (*it)[1].second;
  }
  shifted.append(last, body.cend());
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" << shifted << "\n";
}

std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files[item.path().lexically_relative(folder).string()] = Slurp(item.path());
  }
  return files;
}

class BatchTest : public ::testing::Test {
 protected:
  Result Velmora(const std::vector<std::string>& args) {
    return velmora::testing::RunProgram(VELMORA_CLI, args, home_.path());
  }

  fs::path Home(const std::string& name) const { return fs::path(home_.path()) / name; }

  ScopedVelmoraHome home_;
};

// Four runs: the bundled run, its zlib and numpress copies and a copy 0.1 min later
// whose path holds blanks, quotes and '#' (a session line must not read them as its
// own syntax). Every peak of every run's result file is in exactly one row of the
// table, in that run's column, within the alignment windows, with the height the raw
// spectra give; the late copy's peaks align with the run it was made from. Then the
// batch is taken as stopped half way (one finished run folder gone, a play's half
// folder left behind): called again, it plays only that run, and the table is the
// same, byte for byte, as is the one `velmora study` gathers again.
TEST_F(BatchTest, FourRunsTheirTableAndAResume) {
  const fs::path late = Home("late runs/shifted \"0.1\" #min.mzML");
  WriteShiftedRun(late, 0.1);
  const std::vector<std::string> runs{kRun, kData + "/qexactive_dda_metabolomics.zlib.mzML",
                                      kData + "/qexactive_dda_metabolomics.numpress_zlib.mzML", late.string()};
  const fs::path study = Home("study");
  std::vector<std::string> args{"batch", kTemplate};
  args.insert(args.end(), runs.begin(), runs.end());
  args.insert(args.end(), {"-o", study.string(), "--jobs", "2"});
  const Result batch = Velmora(args);
  ASSERT_EQ(batch.exit, 0) << batch.out << batch.err;
  EXPECT_NE(batch.out.find("4 runs: 4 played, 0 already complete, 0 failed"), std::string::npos) << batch.out;
  EXPECT_NE(batch.err.find("4 of 4 runs done"), std::string::npos) << "progress on stderr: " << batch.err;
  EXPECT_FALSE(fs::exists(study / "failed.txt"));

  const Table table = ReadTable(study / "study.tsv");
  const std::vector<std::string> names{"qexactive_dda_metabolomics", "qexactive_dda_metabolomics.numpress_zlib",
                                       "qexactive_dda_metabolomics.zlib", "shifted \"0.1\" #min"};
  ASSERT_EQ(table.runs, names);
  ASSERT_GT(table.rows.size(), 20u);
  for (size_t r = 1; r < table.rows.size(); ++r) EXPECT_LE(table.rows[r - 1].mz, table.rows[r].mz) << "by m/z";
  for (const auto& row : table.rows) {
    EXPECT_EQ(row.found, std::count_if(row.heights.begin(), row.heights.end(), [](double h) { return h > 0; }));
  }

  const std::map<std::string, std::string> files{{names[0], kRun}, {names[1], runs[2]}, {names[2], runs[1]},
                                                 {names[3], late.string()}};
  for (size_t c = 0; c < names.size(); ++c) {
    const auto peaks = ResultPeaks(study / names[c] / "water_loss.txt");
    ASSERT_GT(peaks.size(), 20u) << names[c];
    const auto data = data::DataFile::Open(files.at(names[c]));
    std::vector<bool> taken(table.rows.size(), false);
    for (const auto& peak : peaks) {
      const double mz = (peak.start + peak.end) / 2;
      const double raw = RawHeight(*data, peak, 0.0);
      const double widened = RawHeight(*data, peak, 0.0005);
      // The row of this peak: in the windows, holding this run's height.
      size_t matches = 0;
      for (size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        if (taken[r] || std::fabs(row.mz - mz) > std::max(mz * 10e-6, 0.002) || std::fabs(row.time - peak.time) > 0.2) {
          continue;
        }
        // Where the spectra hold nothing (a stretch LossHunter flattened, so the chromatogram
        // it shows runs straight across), the height is that line's, which only the run's
        // workspace knows.
        const bool flattened = raw == 0 && widened == 0 && row.heights[c] > 0;
        if (std::fabs(row.heights[c] - raw) <= 1e-6 * raw || std::fabs(row.heights[c] - widened) <= 1e-6 * widened ||
            flattened) {
          taken[r] = true;
          ++matches;
          break;
        }
      }
      EXPECT_EQ(matches, 1u) << names[c] << ": the peak of " << mz << " at " << peak.time << " min (raw height " << raw
                             << ") has no row of its own";
    }
    // Nothing else: the run's column holds its peaks only.
    EXPECT_EQ(static_cast<size_t>(std::count(taken.begin(), taken.end(), true)),
              static_cast<size_t>(std::count_if(table.rows.begin(), table.rows.end(),
                                                [&](const Table::Row& row) { return row.heights[c] > 0; })))
        << names[c];
  }
  // The late copy is the same run: each of its peaks is aligned with the original's.
  for (const auto& row : table.rows) {
    EXPECT_NEAR(row.heights[3], row.heights[0], 1e-9 * row.heights[0]) << "row " << row.mz << " at " << row.time;
  }

  // Stopped half way: the zlib run's folder never made it, its play's half folder is left.
  const std::string tsv = Slurp(study / "study.tsv");
  const auto others = FilesUnder(study / names[0]);
  fs::remove_all(study / names[2]);
  fs::create_directories(study / ".batch-work" / names[2]);
  std::ofstream(study / ".batch-work" / names[2] / "water_loss.txt") << "half";
  const Result again = Velmora(args);
  ASSERT_EQ(again.exit, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("4 runs: 1 played, 3 already complete, 0 failed"), std::string::npos) << again.out;
  EXPECT_TRUE(FilesUnder(study / names[0]) == others) << "a complete run is not played again";
  EXPECT_TRUE(fs::exists(study / names[2] / "water_loss.txt"));
  EXPECT_FALSE(fs::exists(study / ".batch-work")) << "nothing half-done is left";
  EXPECT_EQ(Slurp(study / "study.tsv"), tsv);

  fs::remove(study / "study.tsv");
  const Result gathered = Velmora({"study", study.string()});
  ASSERT_EQ(gathered.exit, 0) << gathered.err;
  EXPECT_EQ(Slurp(study / "study.tsv"), tsv);
}

// A damaged run (a copy cut short inside its header) fails alone: the other run is
// played and tabled, the damaged one is named in the summary and in failed.txt, and
// the exit status says that something failed. Runs that would share a folder are
// refused before anything is played.
TEST_F(BatchTest, ADamagedRunFailsAloneAndSharedNamesAreRefused) {
  const fs::path damaged = Home("damaged.mzML");
  std::ofstream(damaged, std::ios::binary) << Slurp(kRun).substr(0, 3000);
  const fs::path study = Home("study");
  const Result batch = Velmora({"batch", kTemplate, kRun, damaged.string(), "-o", study.string()});
  EXPECT_EQ(batch.exit, 1) << batch.out << batch.err;
  EXPECT_NE(batch.out.find("2 runs: 1 played, 0 already complete, 1 failed"), std::string::npos) << batch.out;
  EXPECT_NE(batch.out.find("failed: " + damaged.string() + ": "), std::string::npos) << batch.out;
  const auto failed = Split(Slurp(study / "failed.txt"), '\n');
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].rfind(damaged.string() + "\t", 0), 0u) << failed[0];
  EXPECT_NE(failed[0].find("no spectra"), std::string::npos) << "the reason is the reader's: " << failed[0];
  EXPECT_TRUE(fs::exists(study / "qexactive_dda_metabolomics" / "water_loss.txt"));
  EXPECT_FALSE(fs::exists(study / "damaged"));
  EXPECT_EQ(ReadTable(study / "study.tsv").runs, std::vector<std::string>{"qexactive_dda_metabolomics"});

  fs::create_directories(Home("a"));
  fs::create_directories(Home("b"));
  fs::copy_file(kRun, Home("a/run.mzML"));
  fs::copy_file(kRun, Home("b/run.mzML"));
  const Result shared = Velmora({"batch", kTemplate, Home("a/run.mzML").string(), Home("b/run.mzML").string(), "-o",
                                 Home("shared").string()});
  EXPECT_NE(shared.exit, 0);
  EXPECT_NE(shared.err.find("'" + Home("a/run.mzML").string() + "' and '" + Home("b/run.mzML").string() +
                            "' would share the output folder"),
            std::string::npos)
      << shared.err;
  EXPECT_FALSE(fs::exists(Home("shared/run")));

  // A template that never names its run would play the same thing for every run.
  std::ofstream(Home("fixed.session")) << "open " << kRun << "\n";
  const Result fixed = Velmora({"batch", Home("fixed.session").string(), kRun, "-o", Home("fixed").string()});
  EXPECT_NE(fixed.exit, 0);
  EXPECT_NE(fixed.err.find("never names its run"), std::string::npos) << fixed.err;
  EXPECT_FALSE(fs::exists(Home("fixed/qexactive_dda_metabolomics")));

  // A second batch into a study folder that one is playing into is refused, and
  // plays nothing there.
  const int lock = ::open((study / ".batch.lock").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  fs::remove_all(study / "qexactive_dda_metabolomics");
  const Result busy = Velmora({"batch", kTemplate, kRun, "-o", study.string()});
  ::close(lock);
  EXPECT_NE(busy.exit, 0);
  EXPECT_NE(busy.err.find("is busy (another velmora batch is playing into it)"), std::string::npos) << busy.err;
  EXPECT_FALSE(fs::exists(study / "qexactive_dda_metabolomics"));
}

// A run cut short plays and counts in the study as what it held; the batch names it
// with its warnings, and its velmora.log (kept with the run) lists them. An intact
// run is not named.
TEST_F(BatchTest, ARunCutShortPlaysAndIsNamedWithItsWarnings) {
  const std::string intact = kData + "/lcms_ms1_centroided.mzML";
  std::string text = Slurp(intact);
  text.resize(text.size() * 6 / 10);
  const fs::path cut = Home("cut.mzML");
  std::ofstream(cut, std::ios::binary) << text;
  std::ofstream(Home("open.session")) << "open $RUN\n";
  const fs::path study = Home("study");
  const Result batch = Velmora({"batch", Home("open.session").string(), cut.string(), intact, "-o", study.string()});
  EXPECT_EQ(batch.exit, 0) << batch.out << batch.err;
  EXPECT_NE(batch.out.find("2 runs: 2 played, 0 already complete, 0 failed"), std::string::npos) << batch.out;
  EXPECT_NE(batch.out.find("warning: " + cut.string() + ": the reader found 2 things wrong in it; see " +
                           (study / "cut" / "velmora.log").string() + "\n"),
            std::string::npos)
      << batch.out;
  EXPECT_EQ(batch.out.find("warning: " + intact), std::string::npos) << batch.out;
  const std::string log = Slurp(study / "cut" / "velmora.log");
  EXPECT_NE(log.find("warning: " + cut.string() + ": the file is incomplete (no </mzML>)"), std::string::npos) << log;
  EXPECT_EQ(Slurp(study / "lcms_ms1_centroided" / "velmora.log").find("warning: "), std::string::npos);
}

// The hooks as an acquisition batch calls them, seen by a plug-in that records each
// call with its process: BatchStart by the batch before any play, then in each run's
// own play SampleStart(run, 1) before SampleEnd(run, 1), also for the run whose play
// fails, and BatchEnd by the batch once every play has ended.
TEST_F(BatchTest, HooksInTheOrderOfAnAcquisitionBatch) {
  const fs::path plugins = Home("plugins");
  fs::create_directories(plugins);
  fs::copy_file(VELMORA_LOSSHUNTER, plugins / "libLossHunter.so");
  fs::copy_file(VELMORA_HOOK_RECORDER, plugins / "libHookRecorder.so");
  const fs::path damaged = Home("damaged.mzML");
  std::ofstream(damaged, std::ios::binary) << Slurp(kRun).substr(0, 3000);
  const fs::path log = Home("hooks.log");
  ::setenv("VELMORA_TEST_HOOK_LOG", log.c_str(), 1);
  const Result batch = Velmora({"batch", kTemplate, kRun, damaged.string(), "-o", Home("study").string(), "--jobs",
                                "2", "--plugins", plugins.string()});
  ::unsetenv("VELMORA_TEST_HOOK_LOG");
  EXPECT_EQ(batch.exit, 1) << batch.out << batch.err;

  std::vector<std::vector<std::string>> calls;
  for (const auto& line : Split(Slurp(log), '\n')) calls.push_back(Split(line, ' '));
  ASSERT_EQ(calls.size(), 6u) << Slurp(log);
  EXPECT_EQ(calls.front()[0], "BatchStart");
  EXPECT_EQ(calls.back()[0], "BatchEnd");
  const std::string batch_process = calls.front().back();
  EXPECT_EQ(calls.back().back(), batch_process);
  // The runs' paths as a batch hands them on: absolute, without "..".
  for (const std::string& run : {fs::absolute(kRun).lexically_normal().string(), damaged.string()}) {
    size_t start = 0;
    size_t end = 0;
    for (size_t i = 1; i + 1 < calls.size(); ++i) {
      ASSERT_EQ(calls[i].size(), 4u) << "a sample hook between the batch's: " << Slurp(log);
      if (calls[i][1] != run) continue;
      EXPECT_EQ(calls[i][2], "1") << "sample 1 of the run's file";
      EXPECT_NE(calls[i][3], batch_process) << "called by the run's own play";
      (calls[i][0] == "SampleStart" ? start : end) = i;
    }
    ASSERT_TRUE(start > 0 && end > 0) << run << ": " << Slurp(log);
    EXPECT_LT(start, end) << run;
    EXPECT_EQ(calls[start][3], calls[end][3]) << run << ": one play calls both";
  }
}

// A batch killed between two runs (the machine went down as the second run's play
// ended, before its folder was renamed): the first run's folder is whole, the second
// left only its half folder, the third never started. The same command again plays
// the second and third and leaves the first as it was.
TEST_F(BatchTest, KilledBetweenTwoRunsResumesWhereItStopped) {
  const fs::path plugins = Home("plugins");
  fs::create_directories(plugins);
  fs::copy_file(VELMORA_LOSSHUNTER, plugins / "libLossHunter.so");
  fs::copy_file(VELMORA_HOOK_RECORDER, plugins / "libHookRecorder.so");
  const std::vector<std::string> args{"batch", kTemplate, kRun, kData + "/qexactive_dda_metabolomics.zlib.mzML",
                                      kData + "/qexactive_dda_metabolomics.numpress_zlib.mzML", "-o",
                                      Home("study").string(), "--jobs", "1", "--plugins", plugins.string()};
  ::setenv("VELMORA_TEST_KILL_AT_SAMPLE_END", ".zlib.mzML", 1);
  const Result killed = Velmora(args);
  ::unsetenv("VELMORA_TEST_KILL_AT_SAMPLE_END");
  EXPECT_EQ(killed.exit, -1) << "killed: " << killed.out << killed.err;
  const fs::path study = Home("study");
  ASSERT_TRUE(fs::exists(study / "qexactive_dda_metabolomics" / "water_loss.txt"));
  EXPECT_FALSE(fs::exists(study / "qexactive_dda_metabolomics.zlib"));
  EXPECT_TRUE(fs::exists(study / ".batch-work" / "qexactive_dda_metabolomics.zlib"));
  EXPECT_FALSE(fs::exists(study / "qexactive_dda_metabolomics.numpress_zlib"));
  EXPECT_FALSE(fs::exists(study / "study.tsv"));

  const auto first = FilesUnder(study / "qexactive_dda_metabolomics");
  const Result resumed = Velmora(args);
  ASSERT_EQ(resumed.exit, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("3 runs: 2 played, 1 already complete, 0 failed"), std::string::npos) << resumed.out;
  EXPECT_TRUE(FilesUnder(study / "qexactive_dda_metabolomics") == first) << "the whole run is kept as it was";
  EXPECT_EQ(ReadTable(study / "study.tsv").runs,
            (std::vector<std::string>{"qexactive_dda_metabolomics", "qexactive_dda_metabolomics.numpress_zlib",
                                      "qexactive_dda_metabolomics.zlib"}));
  EXPECT_FALSE(fs::exists(study / ".batch-work"));
}

}  // namespace
}  // namespace velmora::host
