#include "c_velmora_processing.h"

#include <gtest/gtest.h>

namespace velmora::broadbandtoggle {
namespace {

TEST(BroadbandToggle, OnlyTheTextOneReadsOn) {
  EXPECT_TRUE(SwitchReadsOn("1"));
  for (const char* text : {"", "0", "2", " 1", "1 ", "01", "true", "On"}) EXPECT_FALSE(SwitchReadsOn(text)) << text;
}

}  // namespace
}  // namespace velmora::broadbandtoggle
