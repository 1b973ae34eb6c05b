// The example session plays from start to end as `velmora play
// examples/rangetracer.session` does for a user, and a second session, a new start
// of the host on the same $VELMORA_HOME, finds the table the first one left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

  // The titles of both extractions and the transcript are example_sessions_golden's;
  // what the picture draws and what the next start finds are checked here.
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
