// The example session plays as `velmora play examples/samplesplitter.session` does for
// a user, on the long acquisition `velmora join` makes of three real injections.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "three_injections.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::samplesplitter {
namespace {

namespace fs = std::filesystem;
using host::testing::ReadFileText;

TEST(SampleSplitterExample, DecomposesTheInjectionsThenTransfersAndUnpacksThem) {
  host::ScopedVelmoraHome home;
  const fs::path data = fs::path(home.path()) / "Projects" / "Default" / "Data";
  fs::create_directories(data);
  samplesplitter::testing::WriteThreeInjections(data / "injections.vdat");

  const fs::path out = fs::path(home.path()) / "out";
  host::testing::PlayExampleSession("samplesplitter", out);

  const auto decomposed = data::DataFile::Open(data / "Decomposed_From_injections.vdat");
  ASSERT_EQ(decomposed->SampleCount(), 3u);
  const auto transferred = data::DataFile::Open(data / "Transfered_From_Decomposed_From_injections.vdat");
  ASSERT_EQ(transferred->SampleCount(), 2u);
  for (size_t i = 0; i < 3; ++i) {
    const auto one = data::DataFile::Open(data / "Unpacked" / ("injection(" + std::to_string(i + 1) + ").vdat"));
    ASSERT_EQ(one->SampleCount(), 1u);
    EXPECT_EQ(one->GetSample(0).Scans(), decomposed->GetSample(i).Scans());
  }
  EXPECT_EQ(transferred->GetSample(0).Scans(), decomposed->GetSample(0).Scans());
  EXPECT_EQ(transferred->GetSample(1).Scans(), decomposed->GetSample(2).Scans());
  const std::string progress = ReadFileText(out / "progress.txt");
  EXPECT_NE(progress.find("update \"DECOMPOSING injections.vdat\": Decompose Completed (100%)"), std::string::npos)
      << progress;
}

}  // namespace
}  // namespace velmora::samplesplitter
