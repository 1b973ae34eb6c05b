// The example session plays from start to end in a new VELMORA_HOME, as
// `velmora play examples/amountcalc.session` does for a user.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::amountcalc {
namespace {

namespace fs = std::filesystem;

using host::testing::ReadFileText;

TEST(AmountCalcExample, SessionPlaysToTheEnd) {
  host::ScopedVelmoraHome home;
  const fs::path out = fs::path(home.path()) / "out";
  host::testing::PlayExampleSession("amountcalc", out);
  const std::string transcript = ReadFileText(out / "amountcalc" / "transcript.txt");
  EXPECT_FALSE(transcript.empty());
  EXPECT_NE(transcript.find("You must specify both volume units (or neither)."), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("This field must be a number between 0 and 1E+30."), std::string::npos) << transcript;
}

}  // namespace
}  // namespace velmora::amountcalc
