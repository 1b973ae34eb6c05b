// examples/losshunter.session: the water-loss search on the real orbitrap run as a
// reader of the example sees it, pictures included.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

TEST(LossHunterExample, WaterLossDependentAndSurveyPanesWithLabels) {
  const auto out = PlayExampleSession("losshunter");
  const auto workspace = nlohmann::json::parse(ReadFileText(out / "workspace.json"));
  const auto& panes = workspace["documents"][0]["panes"];
  // The TIC, the dependent traces of each dependent experiment that lost water, the
  // survey chromatograms of the precursors found.
  ASSERT_GE(panes.size(), 3u);
  size_t dependent = 0;
  for (size_t p = 1; p + 1 < panes.size(); ++p) {
    const std::string title = panes[p]["traces"][0]["title"];
    EXPECT_NE(title.find(", Exp: "), std::string::npos) << title;
    EXPECT_NE(title.find("Neutral Loss of 18"), std::string::npos) << title;
    EXPECT_FALSE(panes[p]["traces"][0]["labels"].empty());
    ++dependent;
  }
  EXPECT_GE(dependent, 1u);
  const auto& survey = panes[panes.size() - 1]["traces"];
  ASSERT_GE(survey.size(), 1u);
  size_t labels = 0;
  for (const auto& trace : survey) {
    const std::string title = trace["title"];
    EXPECT_NE(title.find("XIC of"), std::string::npos);
    EXPECT_NE(title.find("Neutral loss of 18"), std::string::npos);
    labels += trace["labels"].size();
  }
  EXPECT_GE(labels, 1u);
  EXPECT_TRUE(std::filesystem::exists(out / "document1.png"));
  EXPECT_TRUE(std::filesystem::exists(out / "document1.svg"));
}

}  // namespace
}  // namespace velmora::host::testing
