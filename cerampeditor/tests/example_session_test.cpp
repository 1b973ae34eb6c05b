// The example session plays from start to end in a new VELMORA_HOME, as
// `velmora play examples/cerampeditor.session` does for a user.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::cerampeditor {
namespace {

namespace fs = std::filesystem;

using host::testing::ReadFileText;

TEST(CeRampEditorExample, SessionPlaysToTheEnd) {
  host::ScopedVelmoraHome home;
  const fs::path out = fs::path(home.path()) / "out";
  host::testing::PlayExampleSession("cerampeditor", out);
  const std::string transcript = ReadFileText(out / "cerampeditor" / "transcript.txt");
  EXPECT_FALSE(transcript.empty());
  EXPECT_NE(transcript.find("This field must be a number between 10 and 200."), std::string::npos) << transcript;
  const std::string ramp =
      ReadFileText(fs::path(home.path()) / "drive_c" / "Velmora" / "Acquisition" / "Preferences" / "CeRampEditor.txt");
  EXPECT_NE(ramp.find("\r\n1\t0.06\t10\r\n2\t0.05\t12\r\n3\t0.05\t10\r\n"), std::string::npos) << ramp;
  EXPECT_NE(ramp.find("\r\nMaximum CE\t90\r\n"), std::string::npos) << ramp;
}

}  // namespace
}  // namespace velmora::cerampeditor
