// The registry store files: their syntax, damaged files, refused writes and
// several processes writing at once.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "reg_file.h"
#include "test_support.h"
#include "velmora/framework/error.h"
#include "velmora/framework/registry.h"
#include "velmora/framework/settings.h"
#include "velmora/host/platform/platform.h"
#include "velmora/host/platform/scoped_home.h"

namespace velmora::host {
namespace {

using testing::ReadAll;
using testing::WriteAll;

// Serialize must give back the exact text, header, comments and blank lines included, so a rewrite
// keeps what was written by hand; the lookups below ignore case in key and value names.
TEST(RegFile, KeepsEveryKindOfValueAndCommentThroughARewrite) {
  const std::string text =
      "REGEDIT4\r\n"
      "; written by hand\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n"
      "\"Path\"=\"C:\\\\Data \\\"quoted\\\"\"\r\n"
      "; keep me\r\n"
      "\"Switch\"=dword:00000001\r\n"
      "@=\"default\"\r\n"
      "\"Blob\"=hex:00,ff,10\r\n"
      "\"Multi\"=hex(7):61,00,00\r\n"
      "\"Lines\"=hex(1):61,0d,0a,62,00\r\n";
  // The second argument names the file in error messages, and the third is the only root the file
  // may use.
  const RegFile file = RegFile::Parse(text, "m.reg", "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(file.Serialize(), text);

  const RegFile::Key* key = file.Find("hkey_local_machine\\software\\a");
  ASSERT_NE(key, nullptr);
  // Backslash escapes in the file's string are undone: each doubled backslash and each
  // backslash-quote becomes one character.
  EXPECT_EQ(RegFile::FindValue(*key, "path")->text, "C:\\Data \"quoted\"");
  EXPECT_EQ(RegFile::FindValue(*key, "SWITCH")->number, 1u);
  // The empty name is the key's default value, written @ in the file.
  EXPECT_EQ(RegFile::FindValue(*key, "")->text, "default");
  EXPECT_EQ(RegFile::FindValue(*key, "Blob")->bytes, std::string("\x00\xff\x10", 3));
  EXPECT_EQ(RegFile::FindValue(*key, "Multi")->type, 7);
  // A hex(1) value reads back as text: the five bytes give four characters, since the final zero
  // byte is not part of the text.
  EXPECT_EQ(RegFile::FindValue(*key, "Lines")->text, "a\r\nb");
  // A key counts as existing when a deeper key lies under it, but a mere prefix of a name (SOFT)
  // does not.
  EXPECT_TRUE(file.Exists("HKEY_LOCAL_MACHINE\\SOFTWARE"));
  EXPECT_FALSE(file.Exists("HKEY_LOCAL_MACHINE\\SOFT"));
}

// A hex list ending in a backslash continues on the next line, and dword:FFFFFFFF covers the full
// unsigned 32-bit range.
TEST(RegFile, AcceptsLineFeedsAndContinuedHexLines) {
  const RegFile file = RegFile::Parse(
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"B\"=hex:01,02,\\\n  03,04\n\"N\"=dword:FFFFFFFF\n", "u.reg",
      "HKEY_CURRENT_USER");
  const RegFile::Key* key = file.Find("HKEY_CURRENT_USER\\K");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(RegFile::FindValue(*key, "B")->bytes, std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(RegFile::FindValue(*key, "N")->number, 0xFFFFFFFFu);
}

struct DamagedCase {
  const char* name;
  const char* text;
  // The 1-based line the error must name.
  int line;
};

class DamagedRegFile : public ::testing::TestWithParam<DamagedCase> {};

// Every damaged text must raise error 321, whose description quotes the file path and names the
// line as "line N:".
TEST_P(DamagedRegFile, NamesFileAndLine) {
  const DamagedCase& c = GetParam();
  try {
    RegFile::Parse(c.text, "/home/x/machine.reg", "HKEY_LOCAL_MACHINE");
    FAIL() << "parsed";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), 321);
    EXPECT_NE(error.description().find("'/home/x/machine.reg'"), std::string::npos) << error.description();
    EXPECT_NE(error.description().find("line " + std::to_string(c.line) + ":"), std::string::npos)
        << error.description();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRegFile,
    ::testing::Values(DamagedCase{"NoHeader", "[HKEY_LOCAL_MACHINE\\A]\r\n", 1},
                      DamagedCase{"Prose", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\nhello world\r\n", 4},
                      DamagedCase{"UnclosedKey", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A\r\n", 2},
                      DamagedCase{"OtherRoot", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n", 2},
                      DamagedCase{"ValueBeforeKey", "REGEDIT4\r\n\"a\"=\"b\"\r\n", 2},
                      DamagedCase{"UnclosedString", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=\"b\r\n", 3},
                      DamagedCase{"BadDword", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=dword:12345678a\r\n", 3},
                      DamagedCase{"BadHex", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=hex:1,zz\r\n", 3},
                      // Found by fuzz_reg: type numbers beyond 32 bits signed overflowed.
                      DamagedCase{"HexTypeTooLarge", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=hex(80000000):00\r\n", 3},
                      DamagedCase{"HexTypeOverflows", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=hex(eeeeeeee):00\r\n", 3},
                      DamagedCase{"Deletion", "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\A]\r\n", 2},
                      DamagedCase{"NoEquals", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"a\" \"b\"\r\n", 3}),
    [](const auto& info) { return std::string(info.param.name); });

class RegistryStoreTest : public ::testing::Test {
 protected:
  ScopedVelmoraHome home_;
};

TEST_F(RegistryStoreTest, FirstStartWritesTheMachineValuesTheScriptsRead) {
  // A second home nested inside the fixture's: it sets VELMORA_HOME to its own folder and
  // registers with these options, and its destructor restores the fixture's home.
  ScopedVelmoraHome home(PlatformOptions{"/opt/velmora", "C:\\Acq\\"});
  EXPECT_EQ(GetSettingValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", "AppLocation"),
            "/opt/velmora");
  // This key path differs in case from the one above and still finds the value.
  EXPECT_EQ(GetSettingValue(HKEY_LOCAL_MACHINE, "Software\\Norvane\\Velmora\\Install", "Zorvan Acquistion"),
            "C:\\Acq\\");
  // The switch routines never create their key, so it must be there for them to work.
  SaveSettingValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Halvion7200", "ProductOfAllPrecursorMode", "1",
                   reg::kDword);
  EXPECT_EQ(GetSettingValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Halvion7200",
                            "ProductOfAllPrecursorMode"),
            "1");
  // The value is stored as a dword line in the machine file, as reg::kDword asked.
  EXPECT_NE(ReadAll(MachineRegistryFile()).find("\"ProductOfAllPrecursorMode\"=dword:00000001"), std::string::npos);

  // A second start keeps what is stored.
  RegisterPlatformComponents(PlatformOptions{"/elsewhere", ""});
  // Registering again with other options only adds missing values, so the first AppLocation stays.
  EXPECT_EQ(GetSettingValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", "AppLocation"),
            "/opt/velmora");
}

TEST_F(RegistryStoreTest, DefaultAppLocationHoldsTheElementTable) {
  const std::string location =
      GetSettingValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", "AppLocation");
  ASSERT_FALSE(location.empty());
  struct stat info {};
  // The default location must be a real folder holding bin/Elementa.ini.
  EXPECT_EQ(::stat((location + "/bin/Elementa.ini").c_str(), &info), 0) << location;
}

// One damaged line anywhere in a store, even under another program's key, must not
// stop the scripts: every read takes its default, every write is refused (the routines
// that raise say why, naming file and line; the silent ones stay silent), the file
// keeps every byte for the user to repair, and the user hears of it exactly once.
struct DamagedStoreCase {
  const char* name;
  int32_t root;  // CRegistry's selector
  // This is a function rather than a path, since the store file lies under the home and is only
  // known once the test's home exists.
  std::string (*file)();
};

class DamagedStore : public ::testing::TestWithParam<DamagedStoreCase> {
 protected:
  ScopedVelmoraHome home_;
};

TEST_P(DamagedStore, ReadsTakeDefaultsWritesAreRefusedAndTheUserIsToldOnce) {
  const DamagedStoreCase& c = GetParam();
  // Maps CRegistry's selector to the root the free functions take.
  const RegistryRoot root = c.root == CRegistry::RootKeyCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  const std::string root_name = RegistryRootName(root);
  const std::string key = "Software\\X";
  const std::string damaged = "REGEDIT4\r\n\r\n[" + root_name + "\\Software\\X]\r\n\"a\"=\"1\"\r\n\r\n[" + root_name +
                              "\\Software\\Another Program]\r\nnonsense here\r\n";
  WriteAll(c.file(), damaged);

  std::vector<std::string> told;
  // Every report goes to this listener and to stderr, so both can be counted.
  SetStoreProblemListener([&](const std::string& message) { told.push_back(message); });
  ::testing::internal::CaptureStderr();

  // Reads: the defaults, never an error.
  EXPECT_EQ(GetSettingValue(root, key, "a"), "");
  EXPECT_EQ(ReadRegistryValue(root, key, "a"), "");
  EXPECT_EQ(GetAppSetting("App", "Sec", "k", "d"), "d");
  EXPECT_EQ(GetAppSettings("App", "Sec", {"k", "l"}, "d"), (std::vector<std::string>{"d", "d"}));
  CRegistry reader;
  // Opening for reading succeeds although the key cannot be found in the damaged file.
  EXPECT_NO_THROW(reader.Init(c.root, key, true));
  EXPECT_EQ(reader.GetRegistryString("a", "default"), "default");
  EXPECT_EQ(reader.GetRegistryLong("a", 7), 7);

  // Writes: refused. The silent routines say nothing...
  EXPECT_NO_THROW(WriteRegistryValue(root, key, "a", "2", reg::kSz));
  EXPECT_NO_THROW(SaveSettingValue(root, key, "b", "1", reg::kDword));
  // ...the raising ones give the reason.
  const auto expect_refused = [&](const char* what, auto&& call) {
    try {
      call();
      ADD_FAILURE() << what << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), 321) << what;
      EXPECT_NE(error.description().find("'" + c.file() + "'"), std::string::npos) << what << ": " << error.description();
      EXPECT_NE(error.description().find("line 7"), std::string::npos) << what << ": " << error.description();
    }
  };
  expect_refused("CRegistry.Init for writing", [&] {
    CRegistry writer;
    writer.Init(c.root, key, false);
  });
  expect_refused("CeRampEditor's CRegistry.Init", [&] {
    CRegistry ramp;
    // The two-argument Init takes a bool in place of the selector; true picks the per-user store.
    ramp.Init(c.root == CRegistry::RootKeyCurrentUser, key);
  });
  // App settings live in the per-user store, so only that case can refuse them.
  if (c.root == CRegistry::RootKeyCurrentUser) {
    expect_refused("SaveAppSetting", [] { SaveAppSetting("App", "Sec", "k", "v"); });
    expect_refused("SaveAppSettings", [] { SaveAppSettings("App", "Sec", {{"k", "v"}, {"l", "w"}}); });
  }

  const std::string errors = ::testing::internal::GetCapturedStderr();
  SetStoreProblemListener({});
  // The damaged file keeps every byte, the user is told once for all these calls, and stderr holds
  // that one message with a "velmora: " prefix.
  EXPECT_EQ(ReadAll(c.file()), damaged);
  ASSERT_EQ(told.size(), 1u) << "told once, not at every read";
  EXPECT_NE(told[0].find("'" + c.file() + "' is damaged at line 7"), std::string::npos) << told[0];
  EXPECT_EQ(errors, "velmora: " + told[0] + "\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, DamagedStore,
                         ::testing::Values(DamagedStoreCase{"User", CRegistry::RootKeyCurrentUser, &UserRegistryFile},
                                           DamagedStoreCase{"Machine", CRegistry::RootKeyLocalMachine,
                                                            &MachineRegistryFile}),
                         [](const auto& info) { return std::string(info.param.name); });

// A writer killed between writing its temporary file and renaming it leaves the
// temporary behind; the next writer of that store removes it, but never the file of
// a writer that is still running.
TEST_F(RegistryStoreTest, NextWriterRemovesTheTemporaryFilesOfKilledWriters) {
  // Stores k=1 so the final read can show that the second write replaced it.
  SaveAppSetting("App", "Sec", "k", "1");
  const std::string folder = home_.path();
  // A process that has ended: a child that exited and was reaped.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // A process that still runs: the parent of this test.
  const pid_t running = ::getppid();

  // Leftover names follow .<store file>.<pid>.tmp in the home folder, one for each store.
  const std::vector<std::string> orphans = {folder + "/.user.reg." + std::to_string(gone) + ".tmp",
                                            folder + "/.machine.reg." + std::to_string(gone) + ".tmp"};
  // Kept: a running process's temporary, a name whose pid part is not a number, and a file of
  // another pattern.
  const std::vector<std::string> kept = {folder + "/.user.reg." + std::to_string(running) + ".tmp",
                                         folder + "/.user.reg.notapid.tmp", folder + "/user.reg.bak"};
  for (const auto& path : orphans) WriteAll(path, "half a store");
  for (const auto& path : kept) WriteAll(path, "not ours to remove");

  // Reading removes nothing: only a writer of the store clears its leftovers.
  EXPECT_EQ(GetAppSetting("App", "Sec", "k"), "1");
  struct stat info {};
  EXPECT_EQ(::stat(orphans[0].c_str(), &info), 0);

  SaveAppSetting("App", "Sec", "k", "2");
  EXPECT_NE(::stat(orphans[0].c_str(), &info), 0) << "the user store's writer clears its orphan";
  EXPECT_EQ(::stat(orphans[1].c_str(), &info), 0) << "another store's orphan waits for that store's writer";
  // Writing the machine store clears that store's own orphan.
  WriteRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", "AppLocation", "/x", reg::kSz);
  EXPECT_NE(::stat(orphans[1].c_str(), &info), 0);
  for (const auto& path : kept) EXPECT_EQ(ReadAll(path), "not ours to remove") << path;
  EXPECT_EQ(GetAppSetting("App", "Sec", "k"), "2");
}

TEST_F(RegistryStoreTest, ReadOnlyMachineFileRefusesWritesSilentlyOrWithError1) {
  const std::string key = "SOFTWARE\\Norvane\\Velmora\\Halvion7200";
  // The value is stored before the file is made read-only, so the key exists for the reads below.
  SaveSettingValue(HKEY_LOCAL_MACHINE, key, "EVQ Run Survey Once", "0", reg::kDword);
  ASSERT_EQ(::chmod(MachineRegistryFile().c_str(), 0444), 0);
  const std::string before = ReadAll(MachineRegistryFile());

  // The settings routines: nothing stored, nothing reported.
  SaveSettingValue(HKEY_LOCAL_MACHINE, key, "EVQ Run Survey Once", "1", reg::kDword);
  WriteRegistryValue(HKEY_LOCAL_MACHINE, key, "New", "x", reg::kSz);
  // The refused writes left the old 0 in place and never created New.
  EXPECT_EQ(GetSettingValue(HKEY_LOCAL_MACHINE, key, "EVQ Run Survey Once"), "0");
  EXPECT_EQ(GetSettingValue(HKEY_LOCAL_MACHINE, key, "New"), "");

  // CRegistry: reading still works, asking to write raises error 1.
  CRegistry reader;
  // Opening an existing key for reading works on a read-only file.
  reader.Init(CRegistry::RootKeyLocalMachine, key, true);
  EXPECT_EQ(reader.GetRegistryLong("EVQ Run Survey Once", 7), 0);
  try {
    // Asking to write through the reader raises error 1, with the value's name in the text.
    reader.SetRegistryString("New", "x");
    ADD_FAILURE() << "read-only key written";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), 1);
    EXPECT_EQ(error.description(), "Error in CRegistry: cannot set registry string 'New'.");
  }
  CRegistry writer;
  try {
    writer.Init(CRegistry::RootKeyLocalMachine, key, false);
    ADD_FAILURE() << "opened for writing";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), 1);
    EXPECT_EQ(error.description(), "Cannot open registry key HKEY_LOCAL_MACHINE -'" + key + "'.");
  }
  // The failed Init leaves the object with no key.
  EXPECT_FALSE(writer.RegKeyExists());
  CRegistry missing;
  EXPECT_THROW(missing.Init(CRegistry::RootKeyLocalMachine, "SOFTWARE\\Missing", true), Error)
      << "a missing key cannot be created in a read-only store";
  CRegistry ramp;
  try {
    // With false, the two-argument Init opens the machine store, and its message has no root name.
    ramp.Init(false, key);
    ADD_FAILURE() << "opened for writing";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), 1);
    EXPECT_EQ(error.description(), "Cannot open registry key '" + key + "'.");
  }
  // None of these calls changed the file.
  EXPECT_EQ(ReadAll(MachineRegistryFile()), before);

  // The per-user store is not affected.
  ramp.Init(true, "Software\\Ramp");
  // The user store is written and read back while the machine file stays read-only.
  ramp.SetRegistryLong("Rows", 6);
  EXPECT_EQ(ramp.GetRegistryLong("Rows", 0), 6);
}

// Each child process writes its own values into both stores and a profile file at
// the same time as the others; every value must survive.
TEST_F(RegistryStoreTest, ConcurrentProcessesLoseNoValue) {
  // Four processes times 25 values times three stores gives 300 writes racing for the two registry
  // files and the profile file.
  constexpr int kProcesses = 4;
  constexpr int kValues = 25;
  const std::string profile = home_.path() + "/shared.ini";
  // Stored before the children start; reading it at the end shows that their rewrites of the user
  // store kept it.
  SaveAppSetting("Race", "Start", "ready", "1");

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child every error becomes exit status 1, and _exit ends the child without running
    // destructors, so its copy of the fixture's home never removes the shared folder or resets
    // VELMORA_HOME.
    if (pid == 0) {
      int status = 0;
      try {
        for (int i = 0; i < kValues; ++i) {
          const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
          // Each name and value is unique: for p=2, i=7 the name is p2v7 and the value 2007.
          SaveAppSetting("Race", "Values", name, std::to_string(p * 1000 + i));
          WriteRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", name,
                             std::to_string(i), reg::kDword);
          // Values spread over three sections by i % 3, so sections are added and grown
          // concurrently.
          WriteProfileString(profile, "Section " + std::to_string(i % 3), name, std::to_string(i));
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Any child that threw or died fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kValues; ++i) {
      const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
      EXPECT_EQ(GetAppSetting("Race", "Values", name, "lost"), std::to_string(p * 1000 + i)) << name;
      EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", name),
                std::to_string(i))
          << name;
      // The section is read in lower case, so a match also relies on section names ignoring case.
      EXPECT_EQ(ReadProfileString(profile, "section " + std::to_string(i % 3), name), std::to_string(i)) << name;
    }
  }
  EXPECT_EQ(GetAppSetting("Race", "Start", "ready"), "1");
}

TEST_F(RegistryStoreTest, StringsWithLineBreaksAndQuotesRoundTrip) {
  // Line breaks, quotes, a tab and a backslash must all come back unchanged.
  const std::string text = "line 1\r\nline \"2\"\t\\end";
  SaveAppSetting("App", "Sec", "Notes", text);
  EXPECT_EQ(GetAppSetting("App", "Sec", "Notes"), text);
  EXPECT_EQ(GetAppSetting("app", "SEC", "notes"), text) << "names are not case-sensitive";
  EXPECT_EQ(GetAppSetting("App", "Sec", "Other", "default"), "default");
  EXPECT_EQ(GetAppSetting("Other", "Sec", "Notes", "default"), "default");
}

TEST_F(RegistryStoreTest, WriteKeepsFilePermissions) {
  SaveAppSetting("App", "Sec", "a", "1");
  ASSERT_EQ(::chmod(UserRegistryFile().c_str(), 0600), 0);
  // This write replaces the file, yet its mode must stay 0600.
  SaveAppSetting("App", "Sec", "b", "2");
  struct stat info {};
  ASSERT_EQ(::stat(UserRegistryFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace velmora::host
