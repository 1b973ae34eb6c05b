// examples/topiontracer.session: the run with its UV trace attached, a TIC peak
// region, TopIonTracer with the ADC overlay, as a reader of the example sees it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

TEST(TopIonTracerExample, BasePeakXicsWithTheUvTraceBelowTheTic) {
  const auto out = PlayExampleSession("topiontracer");
  const auto workspace = nlohmann::json::parse(ReadFileText(out / "workspace.json"));
  const auto& panes = workspace["documents"][0]["panes"];
  ASSERT_EQ(panes.size(), 2u);
  const auto& traces = panes[1]["traces"];
  ASSERT_GE(traces.size(), 3u);
  for (size_t i = 0; i + 1 < traces.size(); ++i) {
    const std::string title = traces[i]["title"];
    EXPECT_EQ(title.rfind("XIC ", 0), 0u) << title;
    EXPECT_NE(title.find(" amu from Sample 1"), std::string::npos) << title;
  }
  const std::string uv = traces[traces.size() - 1]["title"];
  EXPECT_EQ(uv.rfind("ADC UV WVL:280 nm from Sample 1", 0), 0u) << uv;
  EXPECT_FALSE(traces[0]["labels"].empty());
  // The run itself and the UV trace's unit note are part of what the session left.
  EXPECT_TRUE(std::filesystem::exists(out / "qexactive_dda_metabolomics.vdat"));
  EXPECT_NE(ReadFileText(out / "transcript.txt").find("labelled seconds but read as minutes"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(out / "document1.png"));
}

}  // namespace
}  // namespace velmora::host::testing
