// The example session plays from start to end as `velmora play
// examples/rangetracer.session` does for a user, and a second session, a new start
// of the host on the same $VELMORA_HOME, finds the table the first one left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/script_test_host.h"
#include "velmora/host/ui/session.h"

namespace velmora::rangetracer {
namespace {

namespace fs = std::filesystem;
using host::testing::ReadFileText;

TEST(RangeTracerExample, SessionPlaysAndTheTableSurvivesARestart) {
  host::ScopedVelmoraHome home;
  const fs::path out = fs::path(home.path()) / "out";
  host::testing::PlayExampleSession("rangetracer", out);

  const std::string transcript = ReadFileText(out / "rangetracer" / "transcript.txt");
  EXPECT_NE(transcript.find("Check the Row #3."), std::string::npos) << transcript;
  EXPECT_TRUE(fs::exists(out / "rangetracer" / "document1.png"));
  // Every trace of both extractions carries its title: ten traces in pane 2, one in
  // each of panes 3 to 12.
  const auto workspace = nlohmann::json::parse(ReadFileText(out / "rangetracer" / "workspace.json"));
  const auto& panes = workspace.at("documents").at(0).at("panes");
  ASSERT_EQ(panes.size(), 12u);
  const char* const windows[] = {"337.248 to 337.258", "353.243 to 353.253", "355.258 to 355.268",
                                 "371.253 to 371.263", "373.269 to 373.279", "389.264 to 389.274",
                                 "462.263 to 462.273", "480.273 to 480.283", "498.284 to 498.294",
                                 "613.278 to 613.288"};
  ASSERT_EQ(panes[1].at("traces").size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    const std::string title = "XIC of +MS: " + std::string(windows[k]) + " Da from Sample 1 (A45_181_11) of " +
                              "qexactive_dda_metabolomics.mzML";
    EXPECT_EQ(panes[1].at("traces").at(k).at("title"), title);
    ASSERT_EQ(panes[k + 2].at("traces").size(), 1u);
    EXPECT_EQ(panes[k + 2].at("traces").at(0).at("title"), title);
  }
  // The picture lists the ten titles of the overlaid pane in its legend, so that
  // pane keeps the usual height: twelve panes of 300 points.
  const std::string svg = ReadFileText(out / "rangetracer" / "document1.svg");
  EXPECT_NE(svg.find("height=\"3600pt\""), std::string::npos) << svg.substr(0, 300);
  // The table saved under its new name is the file it was read from.
  const fs::path example = fs::path(VELMORA_SOURCE_DIR) / "examples" / "rangetracer_metabolites.txt";
  EXPECT_EQ(ReadFileText(fs::path(home.path()) / "drive_c" / "Velmora" / "Range Tables" / "metabolites_saved.txt"),
            ReadFileText(example));

  // A second session, a new host on the same home: the stored table is there.
  const fs::path again = fs::path(home.path()) / "again.session";
  std::ofstream(again) << "run RangeTracer\n"
                          "form frmMain\n"
                          "  expect gridMasses Rows 12\n"
                          "  expect gridMasses TextMatrix(1,1) 337.2477\n"
                          "  expect gridMasses TextMatrix(10,2) 613.2880\n"
                          "  click cmdCancel\n";
  host::PlaySessionFile(again, fs::path(home.path()) / "out2", VELMORA_PLUGIN_DIR);
}

}  // namespace
}  // namespace velmora::rangetracer
