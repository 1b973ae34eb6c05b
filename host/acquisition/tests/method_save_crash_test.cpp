// Saving a method when the process dies under it: a writer killed at any moment of
// a save leaves the target absent, or as it was, or the whole new document, and the
// method it was opened from never changes.
//
// The suite kills a few hundred saves, each at a byte spread over the document;
// tools/kill-method-saves kills thousands (VELMORA_METHOD_KILLS) against the same test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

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

  // The writer dies at a write: a cap on the size of the files it may write
  // (KillWriterAtByte) makes the kernel kill it (SIGXFSZ) at the write that would pass the
  // cap, with exactly `cut` bytes of the new document on disk. So every kill lands at a
  // chosen byte of the save, however loaded the machine: from before its first byte to
  // a cap the whole document fits under, where the save completes.
  const int kills = std::max(2, velmora::testing::KillCount("VELMORA_METHOD_KILLS", 200));
  int old = 0, absent = 0, complete = 0;
  for (int round = 0; round < kills; ++round) {
    const size_t cut = round == kills - 1 ? new_bytes.size()
                                          : new_bytes.size() * static_cast<size_t>(round) / static_cast<size_t>(kills - 1);
    std::error_code ignored;
    fs::remove(target, ignored);
    if (round % 2 == 1) acquisition::WriteMethodFile(target.string(), BigMethod(1));
    const int status = velmora::testing::KillWriterAtByte(
        [&] {
          auto method = New<MethodDocuments>()->OpenMethod(source.string());
          int32_t type = 0;
          auto settings = As<MassSpecMethod>(method->GetFirstDevice(type))->GetDataDependSvr();
          settings->SetExclusionEntry(0, 0, 999.5, 9.5);
          method->SaveAs(target.string());
        },
        cut);
    ASSERT_GE(status, 0) << "no writer could be started";
    const bool fits = cut >= new_bytes.size();
    if (fits) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cut " << cut << ": status " << status;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
          << "cut " << cut << " of " << new_bytes.size() << ": the writer was not killed at its write, status "
          << status;
    }

    ASSERT_EQ(Slurp(source), source_bytes) << "cut " << cut << ": the source changed";
    if (!fs::exists(target)) {
      ASSERT_FALSE(fits) << "cut " << cut << ": the finished save left no target";
      ASSERT_EQ(round % 2, 0) << "cut " << cut << ": the old target vanished";
      ++absent;
      continue;
    }
    const std::string now = Slurp(target);
    if (!fits) {
      ASSERT_EQ(round % 2, 1) << "cut " << cut << ": a killed save left a target where there was none";
      ASSERT_EQ(now, old_bytes) << "cut " << cut << ": a killed save changed the old target";
      ++old;
    } else {
      ASSERT_EQ(now, new_bytes) << "cut " << cut << ": the target is not the whole new document";
      ++complete;
    }
  }
  std::printf("%d kills at a write: %d left no target, %d the old one, %d the new one\n", kills, absent, old,
              complete);
  EXPECT_EQ(complete, 1);
  EXPECT_GT(absent, 0);
  EXPECT_GT(old, 0);
  // The next save clears what the killed writers left beside the target.
  auto method = New<MethodDocuments>()->OpenMethod(source.string());
  method->SaveAs(target.string());
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

}  // namespace
}  // namespace velmora::host
