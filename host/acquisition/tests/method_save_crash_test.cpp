// Saving a method when the process dies under it: a writer killed at any moment of
// a save leaves the target absent, or as it was, or the whole new document, and the
// method it was opened from never changes.
//
// The suite runs a few hundred kills; tools/kill-method-saves runs thousands
// (VELMORA_METHOD_KILLS) against the same test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "velmora/framework/components.h"
#include "velmora/framework/host/acquisition.h"
#include "velmora/host/acquisition/method_file.h"
#include "velmora/host/acquisition/register.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/kill_harness.h"

namespace velmora::host {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A method whose save takes long enough to be killed half-way: a full exclusion list.
acquisition::MethodFile BigMethod(double shift) {
  acquisition::MethodFile method;
  method.duration_ms = 600000;
  acquisition::MethodDevice ms;
  ms.type = 0;
  ms.data_dependent = acquisition::DataDependentSettings{};
  for (int i = 0; i < 2000; ++i) {
    ms.data_dependent->exclusion_list.push_back({100.0 + i * 0.0123 + shift, i * 0.001});
  }
  method.devices.push_back(std::move(ms));
  return method;
}

TEST(MethodSaveCrash, TargetIsAbsentOldOrNewAndTheSourceNeverChanges) {
  ScopedVelmoraHome home;
  RegisterAcquisitionComponents();
  const fs::path folder = home.path();
  const fs::path source = folder / "Source.vmth";
  const fs::path target = folder / "Source_2000_excluded.vmth";
  acquisition::WriteMethodFile(source.string(), BigMethod(0));
  const std::string source_bytes = Slurp(source);
  const std::string old_bytes = acquisition::MethodText(BigMethod(1));

  // What the writer saves: the source with its first entry changed.
  auto expected = acquisition::ReadMethodFile(source.string());
  expected.devices[0].data_dependent->exclusion_list[0] = {999.5, 9.5};
  const std::string new_bytes = acquisition::MethodText(expected);

  // Kill anywhere from before the writer has opened the source to after its first
  // save is complete: the range is four times what one open and save takes here, now.
  // The shortest of a few, as the disk is shared with whatever else runs.
  auto one_save = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    auto method = New<MethodDocuments>()->OpenMethod(source.string());
    method->SaveAs((folder / "timing.vmth").string());
    one_save = std::min(one_save, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - started));
  }
  fs::remove(folder / "timing.vmth");
  const int longest_wait = static_cast<int>(4 * one_save.count()) + 500;

  std::mt19937 random(20261214);
  int absent = 0, old = 0, complete = 0;
  const int kills = velmora::testing::KillCount("VELMORA_METHOD_KILLS", 200);
  for (int round = 0; round < kills; ++round) {
    std::error_code ignored;
    fs::remove(target, ignored);
    if (round % 2 == 1) acquisition::WriteMethodFile(target.string(), BigMethod(1));
    const auto writer = [&] {
      for (;;) {
        auto method = New<MethodDocuments>()->OpenMethod(source.string());
        int32_t type = 0;
        auto settings = As<MassSpecMethod>(method->GetFirstDevice(type))->GetDataDependSvr();
        settings->SetExclusionEntry(0, 0, 999.5, 9.5);
        method->SaveAs(target.string());
      }
    };
    const int status = velmora::testing::KillWriterAfter(
        writer, std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest_wait)(random)));
    ASSERT_TRUE(status >= 0 && WIFSIGNALED(status)) << "the writer stopped by itself: status " << status;

    ASSERT_EQ(Slurp(source), source_bytes) << "round " << round << ": the source changed";
    if (!fs::exists(target)) {
      ASSERT_EQ(round % 2, 0) << "round " << round << ": the old target vanished";
      ++absent;
      continue;
    }
    const std::string now = Slurp(target);
    if (now == old_bytes && round % 2 == 1) {
      ++old;
    } else {
      ASSERT_EQ(now, new_bytes) << "round " << round << ": the target is neither the old nor the new document";
      ++complete;
    }
  }
  std::printf("%d kills within %d us: %d left no target, %d the old one, %d the new one\n", kills, longest_wait,
              absent, old, complete);
  EXPECT_GT(complete, 0);
  EXPECT_GT(absent + old, 0) << "some kills came before a save was complete";
  // The next save clears what the killed writers left beside the target.
  auto method = New<MethodDocuments>()->OpenMethod(source.string());
  method->SaveAs(target.string());
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

}  // namespace
}  // namespace velmora::host
