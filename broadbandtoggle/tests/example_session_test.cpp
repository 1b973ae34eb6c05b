// The example session plays from start to end in a new VELMORA_HOME, as
// `velmora play examples/broadbandtoggle.session` does for a user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/session.h"

namespace velmora::broadbandtoggle {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(BroadbandToggleExample, SessionPlaysToTheEnd) {
  host::ScopedVelmoraHome home;
  const fs::path out = fs::path(home.path()) / "out";
  host::PlaySessionFile(fs::path(VELMORA_SOURCE_DIR) / "examples" / "broadbandtoggle.session", out, VELMORA_PLUGIN_DIR);
  const std::string transcript = ReadText(out / "broadbandtoggle" / "transcript.txt");
  EXPECT_FALSE(transcript.empty());
  // Switched on and off again: the machine registry holds the DWORD 0.
  EXPECT_NE(ReadText(fs::path(home.path()) / "machine.reg").find("\"ProductOfAllPrecursorMode\"=dword:00000000"),
            std::string::npos);
  EXPECT_EQ(transcript.find("msgbox"), std::string::npos) << transcript;
}

}  // namespace
}  // namespace velmora::broadbandtoggle
