// examples/defectsieve.session plays from start to end as `velmora play` plays it for
// a user, and leaves the four panes it promises.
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

TEST(DefectSieveExample, SessionShowsTheFilteredSpectrumAndTheFilteredTic) {
  const fs::path out = host::testing::PlayExampleSession("defectsieve");
  const std::string transcript = ReadFileText(out / "transcript.txt");
  // The one refused entry, and no error.
  EXPECT_NE(transcript.find("Please ensure tolerance is greater than zero"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("error occured"), std::string::npos) << transcript;
  EXPECT_TRUE(fs::exists(out / "document1.png"));

  const auto workspace = nlohmann::json::parse(ReadFileText(out / "workspace.json"));
  const auto& panes = workspace.at("documents").at(0).at("panes");
  ASSERT_EQ(panes.size(), 4u);
  auto data = [&](size_t pane) -> const nlohmann::json& { return panes.at(pane).at("traces").at(0).at("data"); };
  // TIC, its filtered copy right below it, the spectrum, the filtered spectrum.
  EXPECT_EQ(data(0).at("title").get<std::string>().rfind("TIC from Sample 1", 0), 0u);
  const std::string tic_title = data(1).at("title");
  EXPECT_EQ(tic_title.rfind("DefectSieveed: TIC from Sample 1", 0), 0u) << tic_title;
  EXPECT_NE(tic_title.find("Mass Defect: 0.70484 mDa\tTolerance: 20.00 mDa\tDynamic Mass Defect Calculation Used"),
            std::string::npos)
      << tic_title;
  EXPECT_EQ(data(1).at("x").size(), data(0).at("x").size());
  EXPECT_EQ(data(2).at("title").get<std::string>().rfind("+MS (4.199 min)", 0), 0u);
  const std::string spectrum_title = data(3).at("title");
  EXPECT_NE(spectrum_title.find("Mass Defect: 287.57439 mDa\tTolerance: 20.00 mDa\tStart Mass: 300.00 m/z\t"
                                "Stop Mass: 700.00 m/z"),
            std::string::npos)
      << spectrum_title;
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
