// examples/defectsieve.session as `velmora play` plays it for a user: the filtered
// spectrum keeps only masses inside the range typed into the dialog, and among them the
// water loss the example is about. (example_sessions_golden compares the panes, titles
// and transcript whole; this checks what they mean.)
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "velmora/host/testing/script_test_host.h"

namespace velmora::defectsieve {
namespace {

namespace fs = std::filesystem;
using host::testing::ReadFileText;

TEST(DefectSieveExample, TheFilteredSpectrumLiesInTheTypedRangeAndKeepsTheWaterLoss) {
  const fs::path out = host::testing::PlayExampleSession("defectsieve");
  const auto workspace = nlohmann::json::parse(ReadFileText(out / "workspace.json"));
  const auto& panes = workspace.at("documents").at(0).at("panes");
  ASSERT_EQ(panes.size(), 4u);
  auto data = [&](size_t pane) -> const nlohmann::json& { return panes.at(pane).at("traces").at(0).at("data"); };
  // The filtered TIC has a point for every point of the TIC.
  EXPECT_EQ(data(1).at("x").size(), data(0).at("x").size());
  const auto& x = data(3).at("x");
  ASSERT_FALSE(x.empty());
  bool water_loss = false;
  for (const auto& mz : x) {
    EXPECT_GE(mz.get<double>(), 300.0);
    EXPECT_LE(mz.get<double>(), 700.0);
    water_loss = water_loss || std::abs(mz.get<double>() - 373.2737) < 0.001;
  }
  EXPECT_TRUE(water_loss);
}

}  // namespace
}  // namespace velmora::defectsieve
