// examples/losshunter.session: the water-loss search on the real orbitrap run as a
// reader of the example plays it, through the window: panes, pictures, the result
// file and the two tables made from it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tabbed_lines.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

using losshunter::TabbedLines;

std::string Joined(const std::vector<std::string>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
  return text;
}

TEST(LossHunterExample, WaterLossThroughTheWindowGivesPanesResultFileAndTables) {
  const auto out = PlayExampleSession("losshunter");
  const auto workspace = nlohmann::json::parse(ReadFileText(out / "workspace.json"));
  const auto& panes = workspace["documents"][0]["panes"];
  // The TIC, the dependent traces of each dependent experiment that lost water, the
  // survey chromatograms of the precursors found.
  ASSERT_EQ(panes.size(), 5u);
  for (size_t p = 1; p + 1 < panes.size(); ++p) {
    const std::string title = panes[p]["traces"][0]["title"];
    EXPECT_NE(title.find(", Exp: "), std::string::npos) << title;
    EXPECT_NE(title.find("Neutral Loss of 18"), std::string::npos) << title;
    EXPECT_FALSE(panes[p]["traces"][0]["labels"].empty());
  }
  const auto& survey = panes[panes.size() - 1]["traces"];
  ASSERT_GE(survey.size(), 1u);
  std::set<std::pair<std::string, std::string>> shownRanges;
  size_t labels = 0;
  for (const auto& trace : survey) {
    const std::string title = trace["title"];
    EXPECT_NE(title.find("Neutral loss of 18"), std::string::npos);
    // "XIC of +MS: 254.238 to 254.258 Da from ..."
    const size_t from = title.find(": ") + 2, to = title.find(" to "), da = title.find(" Da");
    ASSERT_NE(da, std::string::npos) << title;
    shownRanges.insert({title.substr(from, to - from), title.substr(to + 4, da - to - 4)});
    labels += trace["labels"].size();
  }
  EXPECT_GE(labels, 1u);
  EXPECT_TRUE(std::filesystem::exists(out / "document1.png"));
  EXPECT_TRUE(std::filesystem::exists(out / "document1.svg"));

  // The result file: one line per survey chromatogram shown, its mass range as the
  // trace's title gives it (0.02 wide), then up to five apex times inside the run.
  const auto result = TabbedLines(ReadFileText(out / "water_loss.txt"));
  ASSERT_EQ(result.size(), survey.size());
  std::set<std::pair<std::string, std::string>> writtenRanges;
  size_t peakTimes = 0;
  for (const auto& fields : result) {
    ASSERT_GE(fields.size(), 3u) << Joined(fields);
    EXPECT_LE(fields.size(), 7u) << Joined(fields);
    writtenRanges.insert({fields[0], fields[1]});
    EXPECT_NEAR(std::stod(fields[1]) - std::stod(fields[0]), 0.02, 1e-9) << Joined(fields);
    for (size_t i = 2; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].size(), 4u) << Joined(fields);  // "4.46": minutes in "0.00"
      EXPECT_GE(std::stod(fields[i]), 3.33);
      EXPECT_LE(std::stod(fields[i]), 5.0);
      ++peakTimes;
    }
  }
  EXPECT_EQ(writtenRanges, shownRanges);

  // "_XIC.txt": four heading lines, the count, then every result line numbered.
  const auto xic = TabbedLines(ReadFileText(out / "water_loss_XIC.txt"));
  ASSERT_EQ(xic.size(), result.size() + 5);
  EXPECT_EQ(Joined(xic[0]), "This is the Extracted Ion Chromatograms with Peak List text file.");
  EXPECT_EQ(Joined(xic[1]), "(The first three lines are ignored.)");
  EXPECT_EQ(Joined(xic[2]), "xx");
  EXPECT_EQ(Joined(xic[3]), "Nmb\tStart\tStop");
  EXPECT_EQ(Joined(xic[4]), std::to_string(result.size()));
  for (size_t k = 0; k < result.size(); ++k) {
    EXPECT_EQ(Joined(xic[k + 5]), std::to_string(k + 1) + "\t" + Joined(result[k]));
  }

  // "_Peaks.txt": the header, then one line per peak time of the result file.
  const auto peaks = TabbedLines(ReadFileText(out / "water_loss_Peaks.txt"));
  ASSERT_EQ(peaks.size(), peakTimes + 1);
  EXPECT_EQ(Joined(peaks[0]),
            "End Mass\tExpected RT\tExperiment\tExtraction Type\tGroup Name\tName\tPeriod\tStart Mass\tUse Area");
  size_t line = 1;
  for (const auto& fields : result) {
    for (size_t i = 2; i < fields.size(); ++i, ++line) {
      const auto& row = peaks[line];
      ASSERT_EQ(row.size(), 9u) << Joined(row);
      EXPECT_NEAR(std::stod(row[0]), std::stod(fields[1]), 1e-9);
      EXPECT_EQ(row[1], fields[i]);
      EXPECT_EQ(row[2], "1");
      EXPECT_EQ(row[3], "Scan");
      EXPECT_EQ(row[4], "");
      EXPECT_EQ(row[5].substr(row[5].find('_')), "_" + fields[i]);
      EXPECT_EQ(row[6], "1");
      EXPECT_NEAR(std::stod(row[7]), std::stod(fields[0]), 1e-9);
      EXPECT_EQ(row[8], "TRUE");
    }
  }

  // Nothing went wrong on the way: no message box at all.
  EXPECT_EQ(ReadFileText(out / "transcript.txt").find("msgbox"), std::string::npos);
}

}  // namespace
}  // namespace velmora::host::testing
