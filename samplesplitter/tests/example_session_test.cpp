// The example session plays as `velmora play examples/samplesplitter.session` does for
// a user, in a fresh home: it joins three real injections into the project's Data
// folder itself, then cuts them apart.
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
  const fs::path out = fs::path(home.path()) / "out";
  host::testing::PlayExampleSession("samplesplitter", out);

  // The session's join is the one the tests' fixture makes.
  const fs::path reference = fs::path(home.path()) / "reference.vdat";
  samplesplitter::testing::WriteThreeInjections(reference);
  const auto joined = data::DataFile::Open(data / "injections.vdat");
  ASSERT_EQ(joined->SampleCount(), 1u);
  EXPECT_EQ(joined->GetSample(0).Scans(), data::DataFile::Open(reference)->GetSample(0).Scans());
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
}

}  // namespace
}  // namespace velmora::samplesplitter
