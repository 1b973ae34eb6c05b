// The host's one rule for writes, case by case, on real files: a source reached by any
// name, permission bits that count for an administrator too (the suite runs as root),
// kinds read from the content, and a replacement only where it was asked for.

#include "velmora/framework/write_rule.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The length argument keeps the embedded NUL: 15 characters, the NUL and 18 more make 34 bytes.
// Without the length, the string would stop at the NUL after 15 characters.
const std::string kDatabaseHead("SQLite format 3\0rest of a database", 34);
const std::string kRunHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<indexedmzML xmlns=\"http://psi.hupo.org/ms/mzml\">\n<mzML>\n";

class WriteRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id only, so each test first removes what an earlier test or
    // run left behind.
    folder_ = fs::temp_directory_path() / ("velmora_write_rule_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Every entry gets owner permissions back, so folders set to 0555 do not block removal of
    // their contents. The error_code overloads keep cleanup from throwing.
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored_);
    }
    fs::remove_all(folder_, ignored_);
  }
  // Creates any parent folders first, so a name such as "locked folder/list.txt" works. It writes
  // the bytes in binary and returns the full path.
  std::string Make(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::string At(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
  std::error_code ignored_;
};

// "" when the request passes, else the error's number and description.
std::string Verdict(const WriteRequest& request) {
  // Only velmora Error is caught; any other exception escapes and fails the test.
  try {
    CheckWrite(request);
    return "";
  } catch (const Error& e) {
    // The number and description are joined by a single space, matching the form of the expected
    // verdict strings.
    return std::to_string(e.number()) + " " + e.description();
  }
}

TEST_F(WriteRuleTest, EveryCaseGetsItsVerdict) {
  const std::string run = Make("run.mzML", kRunHead);
  const std::string data = Make("data.vdat", kDatabaseHead);
  const std::string text = Make("notes.txt", "kept\r\n");
  const std::string empty = Make("made_for_us.vdat", "");
  // The symlink and the hard link give existing files second names, which the rule must recognise
  // as the same file as a source.
  fs::create_symlink(run, At("link.mzML"));
  fs::create_hard_link(data, At("hard.vdat"));
  // Permissions are set to 0444 next; the suite runs as root, so the rule itself must refuse the
  // file, since the system would allow the write.
  const std::string read_only = Make("locked.mzML", kRunHead);
  ::chmod(read_only.c_str(), 0444);
  // The file is created before its folder is set to 0555, so the file already exists inside a
  // read-only folder.
  const std::string in_locked_folder = Make("locked folder/list.txt", "kept\r\n");
  ::chmod(fs::path(in_locked_folder).parent_path().c_str(), 0555);
  fs::create_directories(At("a folder"));

  // Each verdict is either "" for a pass or the expected beginning of the error text. Many stop
  // mid-sentence so that only the decisive part is checked.
  const struct {
    const char* name;
    WriteRequest request;
    std::string verdict;  // "" passes; otherwise what the error begins with
  } cases[] = {
      {"a run over itself", {run, FileKind::kMzml, IfExists::kReplace, {run}},
       "75 Path/File access error: '" + run + "' cannot be written (it is the file being read; name another"},
      {"a source reached through a link", {At("link.mzML"), FileKind::kMzml, IfExists::kReplace, {run}},
       "75 Path/File access error: '" + At("link.mzML") + "' cannot be written (it is the file being read as '" + run},
      {"a destination reached through a link", {run, FileKind::kMzml, IfExists::kReplace, {At("link.mzML")}},
       "75 Path/File access error: '" + run + "' cannot be written (it is the file being read as"},
      {"a second name of a source", {At("hard.vdat"), FileKind::kDataFile, IfExists::kAppend, {data}},
       "75 Path/File access error: '" + At("hard.vdat") + "' cannot be written (it is the file being read"},
      {"a new file is no source", {At("new.mzML"), FileKind::kMzml, IfExists::kRefuse, {At("new.mzML"), run}}, ""},
      {"a read-only file, even for root", {read_only, FileKind::kMzml, IfExists::kReplace, {}},
       "75 Path/File access error: '" + read_only + "' cannot be written (the file is read-only)."},
      {"a new file in a read-only folder", {At("locked folder/new.txt"), FileKind::kOther, IfExists::kReplace, {}},
       "75 Path/File access error: '" + At("locked folder/new.txt") + "' cannot be written (its folder '" +
           At("locked folder") + "' is read-only)."},
      {"a file in a read-only folder", {in_locked_folder, FileKind::kOther, IfExists::kReplace, {}},
       "75 Path/File access error: '" + in_locked_folder + "' cannot be written (its folder"},
      {"a missing folder", {At("nowhere/x.vdat"), FileKind::kDataFile, IfExists::kAppend, {}},
       "76 Path not found: the folder '" + At("nowhere") + "' does not exist."},
      {"a folder", {At("a folder"), FileKind::kOther, IfExists::kReplace, {}},
       "75 Path/File access error: '" + At("a folder") + "' cannot be written (it is a folder)."},
      {"a run in place of a data file", {data, FileKind::kMzml, IfExists::kReplace, {}},
       "75 Path/File access error: '" + data + "' cannot be written (it is a Velmora data file, not an mzML run; "
       "a file of another kind is not written in its place)."},
      {"a data file into a run", {run, FileKind::kDataFile, IfExists::kAppend, {}},
       "75 Path/File access error: '" + run + "' cannot be written (it is an mzML run, not a Velmora data file;"},
      {"a data file into text", {text, FileKind::kDataFile, IfExists::kAppend, {}},
       "75 Path/File access error: '" + text + "' cannot be written (it is not a Velmora data file;"},
      {"text in place of a run", {run, FileKind::kOther, IfExists::kReplace, {}},
       "75 Path/File access error: '" + run + "' cannot be written (it is an mzML run; a file of another kind"},
      {"text in place of text", {text, FileKind::kOther, IfExists::kReplace, {}}, ""},
      {"a run over a run, not asked for", {run, FileKind::kMzml, IfExists::kRefuse, {}},
       "58 File already exists: '" + run + "' (give --overwrite to replace it)."},
      {"a run over a run, asked for", {run, FileKind::kMzml, IfExists::kReplace, {}}, ""},
      {"a sample appended to a data file", {data, FileKind::kDataFile, IfExists::kAppend, {run}}, ""},
      {"an empty file made for the writer", {empty, FileKind::kDataFile, IfExists::kAppend, {}}, ""},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case's name, since all cases share one test.
    SCOPED_TRACE(c.name);
    const std::string verdict = Verdict(c.request);
    if (c.verdict.empty()) {
      EXPECT_EQ(verdict, "");
    } else {
      // rfind with position 0 returns 0 only when the verdict starts with the expected text;
      // otherwise the actual verdict is printed.
      EXPECT_EQ(verdict.rfind(c.verdict, 0), 0u) << verdict;
    }
  }
}

// Every text a script or the host saves goes through the rule: a new file in a folder
// the user made read-only is refused (root could write it), and nothing is left there.
TEST_F(WriteRuleTest, ASaveHonoursTheFolderAndTheKindOfWhatItWouldReplace) {
  fs::create_directories(At("locked"));
  ::chmod(At("locked").c_str(), 0555);
  // With MissingFolder::kRefuse, the save into the 0555 folder must throw, even though root could
  // write there.
  EXPECT_THROW(ReplaceFileAtomically(At("locked/list.txt"), "1\r\n", MissingFolder::kRefuse), Error);
  // Checks that the refused save left no temporary or partial file in the folder.
  EXPECT_TRUE(fs::is_empty(At("locked")));

  const std::string run = Make("run.mzML", kRunHead);
  // Replacing an mzML run with plain text is refused by the kind rule.
  EXPECT_THROW(ReplaceFileAtomically(run, "1\r\n"), Error);
  std::ifstream in(run, std::ios::binary);
  // Reads the whole file back to show that the run's bytes are exactly as written.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kRunHead);
}

}  // namespace
}  // namespace velmora
