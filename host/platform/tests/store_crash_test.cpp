// The settings stores when the machine fails under them: a writer killed at any
// moment of a save loses no value that an earlier save reported as stored, and a
// full disk refuses the save and keeps the file as it was.
//
// The suite runs a few dozen kills; tools/settings-store-torture runs thousands
// (VELMORA_STORE_KILLS) against the same test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reg_file.h"
#include "test_support.h"
#include "velmora/host/testing/kill_harness.h"
#include "velmora/framework/error.h"
#include "velmora/framework/settings.h"
#include "velmora/host/platform/platform.h"
#include "velmora/host/platform/scoped_home.h"

namespace velmora::host {
namespace {

using testing::ReadAll;

// Values cycle over a fixed set of keys, so the store keeps its size however many
// kills a run makes, and overwriting is tested as well as adding.
constexpr int kKeys = 100;
constexpr const char* kValuesKey = "HKEY_CURRENT_USER\\Software\\Velmora\\Application Settings\\Crash\\Values";

std::string ValueOf(int i) { return "value " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 50), 'x'); }

// Files beside the store that a writer leaves while it writes.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

TEST(StoreCrash, WriterKilledMidSaveLosesNothingStored) {
  ScopedVelmoraHome home;
  std::vector<std::string> told;
  SetStoreProblemListener([&](const std::string& message) { told.push_back(message); });
  std::mt19937 random(20261213);
  int stored = 0;  // values 0 .. stored-1 were reported stored
  int kills_mid_write = 0;
  const int kills = velmora::testing::KillCount("VELMORA_STORE_KILLS", 30);
  for (int round = 0; round < kills; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    int acknowledged = 0;
    const auto writer = [&] {
      ::close(pipe_fds[0]);
      for (int i = stored;; ++i) {
        SaveAppSetting("Crash", "Values", "v" + std::to_string(i % kKeys), ValueOf(i));
        if (::write(pipe_fds[1], &i, sizeof i) != sizeof i) ::_exit(2);
      }
    };
    // Once the writer has saved one value (however loaded the machine is), kill it
    // anywhere in the saves that follow: a save takes a few milliseconds, as its
    // data reach the disk.
    const auto first_save = [&] {
      ::close(pipe_fds[1]);
      if (::read(pipe_fds[0], &acknowledged, sizeof acknowledged) == sizeof acknowledged) stored = acknowledged + 1;
    };
    const int status = velmora::testing::KillWriterAfter(
        writer, std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(random)), first_save);
    ASSERT_TRUE(status >= 0 && WIFSIGNALED(status)) << "the writer stopped by itself: status " << status;
    while (::read(pipe_fds[0], &acknowledged, sizeof acknowledged) == sizeof acknowledged) stored = acknowledged + 1;
    ::close(pipe_fds[0]);
    // A temporary file left behind: this kill came between writing and renaming.
    if (!Temporaries(home.path()).empty()) ++kills_mid_write;

    // The store is whole, and every key holds the last value reported stored for
    // it, or the one the killed writer was saving.
    if (stored == 0) continue;
    RegFile file;
    ASSERT_NO_THROW(file = RegFile::Parse(ReadAll(UserRegistryFile()), UserRegistryFile(), "HKEY_CURRENT_USER"))
        << "round " << round;
    const RegFile::Key* key = file.Find(kValuesKey);
    ASSERT_NE(key, nullptr) << "round " << round;
    for (int k = 0; k < std::min(stored, kKeys); ++k) {
      int last = stored - 1;
      while (last % kKeys != k) --last;
      const RegistryValue* value = RegFile::FindValue(*key, "v" + std::to_string(k));
      ASSERT_NE(value, nullptr) << "round " << round << ", key " << k;
      if (stored % kKeys == k && value->text == ValueOf(stored)) continue;
      ASSERT_EQ(value->text, ValueOf(last)) << "round " << round << ", key " << k;
    }
  }
  std::printf("%d of %d kills stopped a writer between its temporary file and the rename\n", kills_mid_write, kills);
  // The next writer clears what the killed ones left.
  SaveAppSetting("Crash", "Values", "after", "1");
  EXPECT_EQ(Temporaries(home.path()), std::vector<std::string>{});
  SetStoreProblemListener({});
  EXPECT_EQ(told, std::vector<std::string>{}) << "a kill never damages the store";
  EXPECT_GE(stored, kills) << "every writer saved at least one value before it was killed";
}

// A disk that fills during a save: the writer runs with a file-size limit, so the
// write fails part-way as on a full disk.
struct FullDiskCase {
  const char* name;
  long limit_percent;  // of the store's present size
};

class StoreFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(StoreFullDisk, RefusesTheSaveAndKeepsTheFile) {
  ScopedVelmoraHome home;
  const std::string profile = home.path() + "/settings.ini";
  for (int i = 0; i < 40; ++i) {
    SaveAppSetting("Full", "Values", "v" + std::to_string(i), ValueOf(i));
    WriteRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", "v" + std::to_string(i), ValueOf(i),
                       reg::kSz);
    WriteProfileString(profile, "Values", "v" + std::to_string(i), ValueOf(i));
  }
  const std::vector<std::string> files = {UserRegistryFile(), MachineRegistryFile(), profile};
  std::vector<std::string> before;
  for (const auto& file : files) before.push_back(ReadAll(file));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
    struct stat info {};
    ::stat(UserRegistryFile().c_str(), &info);
    const auto limit = static_cast<rlim_t>(info.st_size * GetParam().limit_percent / 100);
    const rlimit cap{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) ::_exit(10);
    const std::string big(4000, 'y');
    // The raising routine says it could not save...
    try {
      SaveAppSetting("Full", "Values", "new", big);
      ::_exit(11);
    } catch (const Error& error) {
      if (error.description().find(UserRegistryFile()) == std::string::npos) ::_exit(12);
      if (error.description().find(std::strerror(EFBIG)) == std::string::npos) ::_exit(13);
    }
    // ...the silent ones store nothing.
    WriteRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", "new", big, reg::kSz);
    WriteProfileString(profile, "Values", "new", big);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: the save succeeded, 12: the error names no file, 13: nor the cause";
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadAll(files[i]), before[i]) << files[i];
  EXPECT_EQ(GetAppSetting("Full", "Values", "new", "none"), "none");
  EXPECT_EQ(GetAppSetting("Full", "Values", "v39", "lost"), ValueOf(39));
  EXPECT_EQ(Temporaries(home.path()), std::vector<std::string>{}) << "a failed save removes its own temporary file";
}

INSTANTIATE_TEST_SUITE_P(Limits, StoreFullDisk,
                         ::testing::Values(FullDiskCase{"NoRoomAtAll", 0}, FullDiskCase{"HalfTheFile", 50},
                                           FullDiskCase{"JustShort", 100}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::host
