// The example session plays from start to end in a new VELMORA_HOME, as
// `velmora play examples/amountcalc.session` does for a user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/session.h"

namespace velmora::amountcalc {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(AmountCalcExample, SessionPlaysToTheEnd) {
  host::ScopedVelmoraHome home;
  const fs::path out = fs::path(home.path()) / "out";
  host::PlaySessionFile(fs::path(VELMORA_SOURCE_DIR) / "examples" / "amountcalc.session", out, VELMORA_PLUGIN_DIR);
  const std::string transcript = ReadText(out / "amountcalc" / "transcript.txt");
  EXPECT_FALSE(transcript.empty());
  EXPECT_NE(transcript.find("You must specify both volume units (or neither)."), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("This field must be a number between 0 and 1E+30."), std::string::npos) << transcript;
}

}  // namespace
}  // namespace velmora::amountcalc
