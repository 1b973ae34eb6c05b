// The study table's parts on small hand-made inputs: result files as runs in either
// number format write them, the alignment windows at their edges, and the table's
// text whatever the user's locale. The whole path (a batch of real runs) is tested
// through the command in host/cli/tests/batch_test.cpp.

#include <clocale>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "velmora/framework/error.h"
#include "velmora/host/study/study.h"

namespace velmora::host::study {
namespace {

namespace fs = std::filesystem;

fs::path TempFile(const std::string& name, const std::string& text) {
  const fs::path path = fs::temp_directory_path() / ("velmora_study_test_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ResultFile, ReadsBothNumberFormatsAndNamesABadLine) {
  // As LossHunter writes it: CR LF, tabs, and the decimal separator of the run's locale.
  const auto file = TempFile("result.txt", "195.075\t195.095\t4.86\t5.10\r\n\r\n300,280\t300,300\t7,25\r\n412.1\t412.12\r\n");
  const auto lines = ReadResultFile(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_DOUBLE_EQ(lines[0].start_mz, 195.075);
  EXPECT_EQ(lines[0].times, (std::vector<double>{4.86, 5.10}));
  EXPECT_DOUBLE_EQ(lines[1].end_mz, 300.3);
  EXPECT_EQ(lines[1].times, (std::vector<double>{7.25}));
  EXPECT_TRUE(lines[2].times.empty());  // a precursor without a peak time gives no entry

  const auto bad = TempFile("bad.txt", "195.075\t195.095\t4.86\r\n195.1\tabc\t5\r\n");
  try {
    ReadResultFile(bad);
    FAIL() << "a line that is not numbers was read";
  } catch (const Error& e) {
    EXPECT_NE(e.description().find(bad.string() + ":2: 'abc' is not a number"), std::string::npos) << e.description();
  }
  fs::remove(file);
  fs::remove(bad);
}

// Which text file of a run folder is its result file: not the player's own files, not
// the tables made from a result file; several candidates are named, not guessed.
TEST(ResultFile, FoundAmongTheRunFoldersFiles) {
  const fs::path folder = fs::temp_directory_path() / ("velmora_study_run_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const char* name : {"transcript.txt", "progress.txt", "document1_pane3.txt", "water_loss.txt",
                           "water_loss_XIC.txt", "water_loss_Peaks.txt", "session.log", "velmora.log"}) {
    std::ofstream(folder / name) << "x";
  }
  EXPECT_EQ(FindResultFile(folder, ""), folder / "water_loss.txt");
  std::ofstream(folder / "other.txt") << "x";
  try {
    FindResultFile(folder, "");
    ADD_FAILURE() << "one of two candidates was taken";
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("(other.txt, water_loss.txt): name it with --result"), std::string::npos)
        << e.description();
  }
  EXPECT_EQ(FindResultFile(folder, "other.txt"), folder / "other.txt");
  EXPECT_EQ(FindResultFile(folder, "missing.txt"), fs::path()) << "a run that found nothing has no result file";
  EXPECT_THROW(FindResultFile(folder, "../other.txt"), Error);
  fs::remove_all(folder);
}

RunEntries Entries(const std::string& name, std::vector<Entry> entries) { return {name, std::move(entries)}; }

// Which rows the entries land in: for each row, its runs_found and its heights.
std::vector<std::vector<double>> Heights(const StudyTable& table) {
  std::vector<std::vector<double>> heights;
  for (const auto& row : table.rows) heights.push_back(row.heights);
  return heights;
}

TEST(Alignment, WindowsAtTheirEdges) {
  struct Case {
    const char* what;
    Entry a;
    Entry b;
    bool together;
  };
  const Case cases[] = {
      // 10 ppm of 1000 is 0.01, more than the 0.002 floor.
      {"9 ppm apart at m/z 1000", {1000.000, 5.0, 1}, {1000.009, 5.0, 2}, true},
      {"12 ppm apart at m/z 1000", {1000.000, 5.0, 1}, {1000.012, 5.0, 2}, false},
      // 10 ppm of 100 is 0.001: the floor of 0.002 decides.
      {"0.0019 apart at m/z 100", {100.0000, 5.0, 1}, {100.0019, 5.0, 2}, true},
      {"0.0025 apart at m/z 100", {100.0000, 5.0, 1}, {100.0025, 5.0, 2}, false},
      {"0.19 min apart", {300.0, 5.00, 1}, {300.0, 5.19, 2}, true},
      {"0.25 min apart", {300.0, 5.00, 1}, {300.0, 5.25, 2}, false},
  };
  for (const auto& c : cases) {
    const auto table = AlignEntries({Entries("A", {c.a}), Entries("B", {c.b})});
    if (c.together) {
      ASSERT_EQ(table.rows.size(), 1u) << c.what;
      EXPECT_EQ(table.rows[0].runs_found, 2u) << c.what;
      EXPECT_EQ(table.rows[0].heights, (std::vector<double>{1, 2})) << c.what;
      EXPECT_DOUBLE_EQ(table.rows[0].mz, (c.a.mz + c.b.mz) / 2) << c.what;
      EXPECT_DOUBLE_EQ(table.rows[0].time, (c.a.time + c.b.time) / 2) << c.what;
    } else {
      EXPECT_EQ(Heights(table), (std::vector<std::vector<double>>{{1, 0}, {0, 2}})) << c.what;
    }
  }
}

TEST(Alignment, OneEntryOfARunPerRowAndNoDriftAlongAChain) {
  // Two peaks of one run inside one window stay two rows; the other run's peak joins
  // the first of them.
  auto table = AlignEntries({Entries("A", {{300.0, 5.0, 10}, {300.0, 5.1, 11}}), Entries("B", {{300.0, 5.05, 20}})});
  EXPECT_EQ(Heights(table), (std::vector<std::vector<double>>{{10, 20}, {11, 0}}));

  // 100.000, 100.0015, 100.003: each is within 0.002 of the one before, but the third
  // is 0.003 from the row's first entry, so it starts a row of its own.
  table = AlignEntries({Entries("A", {{100.0, 5.0, 1}}), Entries("B", {{100.0015, 5.0, 2}}), Entries("C", {{100.003, 5.0, 3}})});
  EXPECT_EQ(Heights(table), (std::vector<std::vector<double>>{{1, 2, 0}, {0, 0, 3}}));
}

TEST(Alignment, TheSameTableWhateverTheOrderOfTheRunsGiven) {
  std::vector<RunEntries> runs{Entries("run10", {{200.0, 3.0, 1}, {150.0, 2.0, 4}}), Entries("run2", {{200.001, 3.1, 2}}),
                               Entries("run1", {{150.0006, 2.05, 3}, {200.0, 9.0, 5}})};
  const auto expected = StudyTsv(AlignEntries(runs));
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  do {
    EXPECT_EQ(StudyTsv(AlignEntries(runs)), expected);
  } while (std::next_permutation(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
  // Runs in natural order; rows by m/z, then time.
  EXPECT_EQ(expected,
            "mz\trt_min\truns_found\trun1\trun2\trun10\n"
            "150.0003\t2.025\t2\t3\t0\t4\n"
            "200.0000\t9.000\t1\t5\t0\t0\n"
            "200.0005\t3.050\t2\t0\t2\t1\n");
}

TEST(StudyTable, NumbersWithAPointInACommaLocale) {
  const char* comma = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (!comma) GTEST_SKIP() << "de_DE.UTF-8 is not installed (tools/install-deps makes it)";
  const auto text = StudyTsv(AlignEntries({Entries("a", {{195.085, 4.86, 1234.5}})}));
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(text, "mz\trt_min\truns_found\ta\n195.0850\t4.860\t1\t1234.5\n");
}

}  // namespace
}  // namespace velmora::host::study
