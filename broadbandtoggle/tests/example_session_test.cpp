// The example session plays from start to end in a new VELMORA_HOME, as
// `velmora play examples/broadbandtoggle.session` does for a user.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::broadbandtoggle {
namespace {

namespace fs = std::filesystem;

using host::testing::ReadFileText;

TEST(BroadbandToggleExample, SessionPlaysToTheEnd) {
  host::ScopedVelmoraHome home;
  const fs::path out = fs::path(home.path()) / "out";
  host::testing::PlayExampleSession("broadbandtoggle", out);
  const std::string transcript = ReadFileText(out / "broadbandtoggle" / "transcript.txt");
  EXPECT_FALSE(transcript.empty());
  // Switched on and off again: the machine registry holds the DWORD 0.
  EXPECT_NE(ReadFileText(fs::path(home.path()) / "machine.reg").find("\"ProductOfAllPrecursorMode\"=dword:00000000"),
            std::string::npos);
  EXPECT_EQ(transcript.find("msgbox"), std::string::npos) << transcript;
}

}  // namespace
}  // namespace velmora::broadbandtoggle
