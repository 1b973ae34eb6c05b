#include "velmora/framework/dialog_utils.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "velmora/framework/codepage.h"
#include "velmora/framework/error.h"
#include "velmora/framework/paths.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A private VELMORA_HOME so drive paths land in a fresh folder.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("VELMORA_HOME");
    if (previous != nullptr) previous_ = previous;
    home_ = fs::temp_directory_path() /
            ("velmora_paths_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    ::setenv("VELMORA_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (previous_) {
      ::setenv("VELMORA_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("VELMORA_HOME");
    }
    fs::remove_all(home_);
  }
  static std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path home_;
  std::optional<std::string> previous_;
};

TEST(PathText, SplitsAtEitherSeparatorScanningFromTheEnd) {
  const struct {
    const char* path;
    const char* file_name;
    const char* directory;
  } cases[] = {
      {R"(C:\data\run1.vdat)", "run1.vdat", R"(C:\data\)"},
      {"/home/ana/run1.vdat", "run1.vdat", "/home/ana/"},
      {R"(C:\data/mixed\run.vdat)", "run.vdat", R"(C:\data/mixed\)"},
      {"run1.vdat", "run1.vdat", ""},
      {R"(C:\data\)", "", R"(C:\data\)"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameOf(c.path), c.file_name) << c.path;
    EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
  }
}

TEST(PathText, StripExtensionAndUnderscoreCuts) {
  const struct {
    const char* text;
    const char* expected;
  } strip[] = {
      {"run1.vdat", "run1"},
      {"a.b.c", "a.b"},
      {"noext", "noext"},
      {"", ""},
      {R"(C:\run.2\data)", R"(C:\run.2\data)"},
      {R"(C:\run.2\data.txt)", R"(C:\run.2\data)"},
  };
  for (const auto& c : strip) EXPECT_EQ(StripExtension(c.text), c.expected) << c.text;

  const struct {
    const char* text;
    const char* expected;
  } underscore[] = {
      {"batch_01_method", "batch"},
      {"batch_01", "batch_01"},
      {"a_b_c_d", "a_b"},
      {"a__b", "a"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : underscore) {
    EXPECT_EQ(TextBeforeSecondLastUnderscore(c.text), c.expected) << c.text;
  }
}

TEST_F(TempHome, ResolvePathMapsDrivesIntoTheHomeFolder) {
  const std::string home = home_.string();
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {R"(C:\Exclusion List.txt)", home + "/drive_c/Exclusion List.txt"},
      {R"(d:\Data\Projects\run.vdat)", home + "/drive_d/Data/Projects/run.vdat"},
      {"C:/Data/run.vdat", home + "/drive_c/Data/run.vdat"},
      {R"(C:\Data\)", home + "/drive_c/Data/"},
      {R"(C:\..\..\etc\passwd)", home + "/drive_c/etc/passwd"},
      {R"(C:\a\.\b\..\c)", home + "/drive_c/a/c"},
      {"/tmp/run.vdat", "/tmp/run.vdat"},
      {R"(relative\file.txt)", "relative/file.txt"},
      {"Loss Hunter.txt", "Loss Hunter.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.path), c.expected) << c.path;
}

// A file chosen in the web page's dialogs goes back to the script as the system names
// it: the drive paths make the round trip, every other path keeps its text.
TEST_F(TempHome, SystemPathIsTheInverseOfResolvePathOnTheDrives) {
  const auto canonical = [](const std::string& path) { return std::filesystem::weakly_canonical(path); };
  for (const std::string system : {R"(C:\Exclusion List.txt)", R"(D:\Data\Projects\run.vdat)", R"(C:\)",
                                   R"(Z:\a b\c.d.txt)"}) {
    EXPECT_EQ(SystemPath(canonical(ResolvePath(system))), system) << system;
  }
  EXPECT_EQ(SystemPath(canonical(ResolvePath("c:/Data/run.vdat"))), R"(C:\Data\run.vdat)");
  for (const std::filesystem::path& other : {std::filesystem::path("/tmp/run.vdat"), home_ / "user.reg",
                                             home_ / "drive_cc" / "x.txt", home_ / "drive_1" / "x.txt"}) {
    EXPECT_EQ(SystemPath(canonical(other.string())), canonical(other.string()).string()) << other;
  }
}

TEST_F(TempHome, FileExistsReadsTheLengthThroughTheResolver) {
  fs::create_directories(home_ / "drive_c" / "data");
  std::ofstream(home_ / "drive_c" / "data" / "empty.txt").close();
  EXPECT_TRUE(FileExists(R"(C:\data\empty.txt)"));
  EXPECT_TRUE(FileExists((home_ / "drive_c" / "data" / "empty.txt").string()));
  EXPECT_FALSE(FileExists(R"(C:\data\missing.txt)"));
  EXPECT_FALSE(FileExists(R"(C:\data)"));  // a folder has no length to read
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(R"(Q:\no\such\drive.txt)"));
}

// A drive's root exists on the users' machines, so a write there works in a fresh
// home; a folder below it is the user's and is never made.
TEST_F(TempHome, ResolvePathForWritingMakesTheDriveRootOnly) {
  EXPECT_EQ(ResolvePathForWriting(R"(C:\list.txt)"), (home_ / "drive_c" / "list.txt").string());
  EXPECT_TRUE(fs::is_directory(home_ / "drive_c"));
  EXPECT_EQ(ResolvePathForWriting(R"(d:/No Such Folder/list.txt)"),
            (home_ / "drive_d" / "No Such Folder" / "list.txt").string());
  EXPECT_TRUE(fs::is_directory(home_ / "drive_d"));
  EXPECT_FALSE(fs::exists(home_ / "drive_d" / "No Such Folder"));
  EXPECT_EQ(ResolvePathForWriting(R"(out\list.txt)"), "out/list.txt");
  EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 2);
}

// While the web workspace drives the host, every path resolved on its thread lies in
// the user's folders: drive paths map into the home first, relative ones start at
// the current folder, ".." is refused, links are followed. Other threads, and the
// thread once the confinement ends, resolve as before.
TEST_F(TempHome, AConfinementRefusesPathsOutsideItsFoldersOnItsThreadOnly) {
  const fs::path inside = home_ / "inside";
  const fs::path outside = home_ / "outside";
  fs::create_directories(inside);
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "x";
  fs::create_directory_symlink(outside, inside / "out");
  const fs::path here = fs::current_path();
  fs::current_path(inside);
  {
    const PathConfinement confined({inside, home_ / "drive_c"});
    EXPECT_EQ(ResolvePath((inside / "a.txt").string()), (inside / "a.txt").string());
    EXPECT_EQ(ResolvePath("a.txt"), "a.txt");  // in the current folder
    EXPECT_EQ(ResolvePathForWriting(R"(C:\list.txt)"), (home_ / "drive_c" / "list.txt").string());
    for (const std::string& path : {(outside / "secret.txt").string(), (outside / "missing.txt").string(),
                                   (inside / "out" / "secret.txt").string(), (inside / ".." / "outside").string(),
                                   std::string("../outside/secret.txt"), std::string(R"(D:\list.txt)"),
                                   std::string(R"(C:\..\list.txt)")}) {
      try {
        ResolvePath(path);
        ADD_FAILURE() << path << " was resolved";
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), 75);
        EXPECT_EQ(e.description(), "Path/File access error: '" + path + "' is not in one of your folders.");
      }
      EXPECT_THROW(ResolvePathForWriting(path), Error) << path;
      EXPECT_FALSE(FileExists(path)) << path;  // as if missing, whether or not it exists
    }
    EXPECT_FALSE(fs::exists(home_ / "drive_d")) << "a refused write makes no drive folder";
    // Another thread is not confined.
    std::string elsewhere;
    std::thread([&] { elsewhere = ResolvePath((outside / "secret.txt").string()); }).join();
    EXPECT_EQ(elsewhere, (outside / "secret.txt").string());
    {
      const PathConfinement narrower({home_ / "drive_c"});
      EXPECT_THROW(ResolvePath((inside / "a.txt").string()), Error);
    }
    EXPECT_NO_THROW(ResolvePath((inside / "a.txt").string()));
  }
  EXPECT_EQ(ResolvePath((outside / "secret.txt").string()), (outside / "secret.txt").string());
  EXPECT_TRUE(FileExists((outside / "secret.txt").string()));
  fs::current_path(here);
}

void CodeOfThisProgram() {}

// The library that holds the code is found, not the one that asks: the framework's
// shared library asks, and the program's folder is the answer.
TEST(LibraryFolder, IsTheFolderOfTheLibraryHoldingTheAddress) {
  const std::string program = LibraryFolderOf(reinterpret_cast<const void*>(&CodeOfThisProgram));
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.back(), '/');
  EXPECT_TRUE(fs::equivalent(program, fs::read_symlink("/proc/self/exe").parent_path())) << program;
  EXPECT_FALSE(fs::exists(fs::path(program) / "libvelmora_framework.so")) << program;
  EXPECT_EQ(LibraryFolderOf(nullptr), "");
}

TEST_F(TempHome, AppendTabbedLineWritesCp1252LinesEndedByCrLf) {
  // No drive folder yet: a drive root exists on the users' machines, so it is made.
  const std::string file = R"(C:\Exclusion List.txt)";
  const fs::path on_disk = home_ / "drive_c" / "Exclusion List.txt";

  AppendTabbedLine(file, std::vector<std::string>{"only"});
  EXPECT_EQ(ReadBytes(on_disk), "only\r\n");

  AppendTabbedLine(file, std::vector<std::string>{"301.98", "0.0", "5 \xC2\xB5g"});
  EXPECT_EQ(ReadBytes(on_disk), "only\r\n301.98\t0.0\t5 \xB5g\r\n");

  AppendTabbedLine(file, std::vector<std::string>{"", ""});
  EXPECT_EQ(ReadBytes(on_disk), "only\r\n301.98\t0.0\t5 \xB5g\r\n\t\r\n");
}

TEST_F(TempHome, AppendTabbedLineRefusesUnmappableTextAndMissingFolders) {
  fs::create_directories(home_ / "drive_c");
  const fs::path on_disk = home_ / "drive_c" / "list.txt";
  AppendTabbedLine(R"(C:\list.txt)", std::vector<std::string>{"a"});
  try {
    AppendTabbedLine(R"(C:\list.txt)", std::vector<std::string>{"x", "\xE2\x86\x92"});  // U+2192
    ADD_FAILURE() << "an arrow has no Windows-1252 byte";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), err::kInvalidCall);
    EXPECT_NE(error.description().find("U+2192"), std::string::npos) << error.description();
  }
  EXPECT_EQ(ReadBytes(on_disk), "a\r\n");  // nothing half-written

  try {
    AppendTabbedLine(R"(C:\missing folder\list.txt)", std::vector<std::string>{"a"});
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), 76);
  }
}

// A disk that fills up half-way through a line: the file size limit makes the kernel
// write part of the line and refuse the rest, as a full disk does.
TEST_F(TempHome, AppendTabbedLineThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
  fs::create_directories(home_ / "drive_c");
  const fs::path on_disk = home_ / "drive_c" / "results.txt";
  AppendTabbedLine(R"(C:\results.txt)", std::vector<std::string>{"300.090", "300.110", "4.85"});
  const std::string before = ReadBytes(on_disk);

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = before.size() + 10;  // room for 10 of the line's 22 bytes
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  int32_t number = 0;
  try {
    AppendTabbedLine(R"(C:\results.txt)", std::vector<std::string>{"412.190", "412.210", "7.02", "7.40"});
  } catch (const Error& error) {
    number = error.number();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(number, 75);
  EXPECT_EQ(ReadBytes(on_disk), before);
}

TEST(Codepage, EveryByteRoundTripsAndUtf8IsChecked) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("\x80\xB5\xE9"), "\xE2\x82\xAC\xC2\xB5\xC3\xA9");  // euro, micro, e acute
  EXPECT_EQ(Utf8ToCp1252("\xE2\x80\x93"), "\x96");                         // en dash
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "\xF0\x9F\x98\x80"}) {
    try {
      Utf8ToCp1252(bad);
      ADD_FAILURE() << "accepted invalid or unmappable input";
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), err::kInvalidCall);
    }
  }
}

}  // namespace
}  // namespace velmora
