// The example session plays from start to end in a new VELMORA_HOME, as
// `velmora play examples/cerampeditor.session` does for a user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/session.h"

namespace velmora::cerampeditor {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(CeRampEditorExample, SessionPlaysToTheEnd) {
  host::ScopedVelmoraHome home;
  const fs::path out = fs::path(home.path()) / "out";
  host::PlaySessionFile(fs::path(VELMORA_SOURCE_DIR) / "examples" / "cerampeditor.session", out, VELMORA_PLUGIN_DIR);
  const std::string transcript = ReadText(out / "cerampeditor" / "transcript.txt");
  EXPECT_FALSE(transcript.empty());
  EXPECT_NE(transcript.find("This field must be a number between 10 and 200."), std::string::npos) << transcript;
  const std::string ramp =
      ReadText(fs::path(home.path()) / "drive_c" / "Velmora" / "Acquisition" / "Preferences" / "CeRampEditor.txt");
  EXPECT_NE(ramp.find("\r\n1\t0.06\t10\r\n2\t0.05\t12\r\n3\t0.05\t10\r\n"), std::string::npos) << ramp;
  EXPECT_NE(ramp.find("\r\nMaximum CE\t90\r\n"), std::string::npos) << ramp;
}

}  // namespace
}  // namespace velmora::cerampeditor
