// The `velmora` command as a user runs it: the real binary in a private home, its
// exit status, what it prints and the files it leaves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/run_program.h"

namespace velmora::host {
namespace {

namespace fs = std::filesystem;

const std::string kRun = std::string(VELMORA_DATA_DIR) + "/qexactive_dda_metabolomics.mzML";
const std::string kSmallRun = std::string(VELMORA_DATA_DIR) + "/lcms_ms1_centroided.mzML";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using Result = velmora::testing::ProgramResult;

class CliTest : public ::testing::Test {
 protected:
  // Runs velmora with `args` in the test's home. `fileSizeLimit` caps the size of any
  // file the command writes, as a full disk does: a write past it fails with EFBIG.
  Result Velmora(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    return velmora::testing::RunProgram(VELMORA_CLI, args, home_.path(), fileSizeLimit);
  }

  fs::path Home(const std::string& name) const { return fs::path(home_.path()) / name; }

  // A .vdat of the small run at Home(name), then changed by the SQL `statement` through
  // the system's Python, so that the damage comes from outside the host's own code.
  std::string ChangedStore(const std::string& name, const std::string& statement) {
    const std::string path = Home(name).string();
    EXPECT_EQ(Velmora({"import", kSmallRun, "-o", path}).exit, 0);
    std::ofstream(Home("statement.sql"), std::ios::binary) << statement;
    const std::string python = "python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                               "c.execute('PRAGMA foreign_keys=ON'); c.execute(open(sys.argv[2]).read()); "
                               "c.commit()\" '" + path + "' '" + Home("statement.sql").string() + "'";
    EXPECT_EQ(std::system(python.c_str()), 0) << statement;
    return path;
  }

  ScopedVelmoraHome home_;
};

TEST_F(CliTest, VersionAndUnknownCommands) {
  const Result version = Velmora({"--version"});
  EXPECT_EQ(version.exit, 0) << version.err;
  EXPECT_EQ(version.out.rfind("velmora ", 0), 0u) << version.out;
  EXPECT_TRUE(version.out.ends_with("\n")) << version.out;

  const Result unknown = Velmora({"improt", kSmallRun});
  EXPECT_NE(unknown.exit, 0);
  EXPECT_NE(unknown.err.find("unknown command 'improt'"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("import"), std::string::npos) << "the commands are listed: " << unknown.err;
}

// The exit status tells the kind of failure, for a batch or a workflow engine that cannot
// read the message: each kind has its own status (README.md lists them), and the message
// still names the file and the cause.
TEST_F(CliTest, ExitStatusTellsTheKindOfFailure) {
  const std::string good = Home("good.vdat").string();
  ASSERT_EQ(Velmora({"import", kSmallRun, "-o", good}).exit, 0);
  std::string text = Slurp(kSmallRun);
  const std::size_t binary = text.find("<binary>");
  ASSERT_NE(binary, std::string::npos);
  text[binary + 8] = '!';
  const std::string damaged = Home("damaged.mzML").string();
  std::ofstream(damaged, std::ios::binary) << text;
  std::ofstream(Home("cut.mzML"), std::ios::binary) << text.substr(0, text.size() / 2);
  fs::create_directories(Home("locked"));
  ::chmod(Home("locked").c_str(), 0555);
  const std::string missing = Home("missing.mzML").string();

  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"info", missing}, 3, "File not found"},
      {{"import", missing, "-o", Home("a.vdat").string()}, 3, "File not found"},
      {{"import", kSmallRun, "-o", Home("nowhere/a.vdat").string()}, 3,
       "Path not found: the folder '" + Home("nowhere").string() + "' does not exist."},
      {{"export", good, "2", "-o", Home("a.mzML").string()}, 3, "Sample 2 does not exist"},
      {{"import", damaged, "-o", Home("b.vdat").string()}, 4, "Cannot read " + damaged},
      {{"import", Home("cut.mzML").string(), "-o", Home("b.vdat").string()}, 4, "Cannot read " + Home("cut.mzML").string()},
      {{"info", damaged}, 4, ""},
      {{"export", good, "1", "-o", good, "--overwrite"}, 5, "'" + good + "' cannot be written (it is the file being read"},
      {{"import", kSmallRun, "-o", Home("locked/a.vdat").string()}, 5,
       "Path/File access error: '" + Home("locked/a.vdat").string() + "' cannot be written (its folder"},
      {{"export", good, "1", "-o", Home("one.mzML").string()}, 0, ""},
      {{"export", good, "1", "-o", Home("one.mzML").string()}, 6, "File already exists: '" + Home("one.mzML").string()},
      {{"improt", kSmallRun}, 2, "unknown command 'improt'"},
      {{"import", "-o", good}, 2, "RUN"},
      {{"info", good, "--colour"}, 2, "--colour"},
      {{"info", "--help"}, 0, ""},
  };
  for (const Case& c : cases) {
    const Result r = Velmora(c.args);
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    EXPECT_EQ(r.exit, c.exit) << line << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << line << r.err;
  }
  EXPECT_TRUE(fs::is_empty(Home("locked")));
  EXPECT_FALSE(fs::exists(Home("b.vdat")));
}

// The system's drive paths work wherever the command line takes a path, in a home
// where nothing has been written yet: the drive's root is there, as on the system
// the paths come from.
TEST_F(CliTest, DrivePathsResolveInAFreshHome) {
  const Result imported = Velmora({"import", kSmallRun, "-o", "C:\\x.vdat"});
  ASSERT_EQ(imported.exit, 0) << imported.err;
  EXPECT_TRUE(fs::is_regular_file(Home("drive_c/x.vdat")));

  const Result info = Velmora({"info", "c:\\x.vdat"});
  EXPECT_EQ(info.exit, 0) << info.err;

  const Result exported = Velmora({"export", "C:\\x.vdat", "1", "-o", "D:\\back.mzML"});
  EXPECT_EQ(exported.exit, 0) << exported.err;
  EXPECT_TRUE(fs::is_regular_file(Home("drive_d/back.mzML")));

  const Result rendered = Velmora({"render", "C:\\x.vdat", "-o", "E:\\tic.svg"});
  EXPECT_EQ(rendered.exit, 0) << rendered.err;
  EXPECT_TRUE(fs::is_regular_file(Home("drive_e/tic.svg")));

  // A session given by a drive path, saving to one, and checking a file by one.
  std::ofstream(Home("drive_c/check.session"), std::ios::binary)
      << "open C:\\x.vdat\nexpect file C:\\x.vdat\nexpect file \"C:\\x.vdat\"\n";
  const Result played = Velmora({"play", "C:\\check.session", "-o", "F:\\out"});
  EXPECT_EQ(played.exit, 0) << played.err;
  EXPECT_TRUE(fs::is_regular_file(Home("drive_f/out/transcript.txt")));

  // Below the root, folders are the user's: a missing one is an error, not created.
  const Result nested = Velmora({"import", kSmallRun, "-o", "C:\\Nowhere\\x.vdat"});
  EXPECT_NE(nested.exit, 0);
  EXPECT_FALSE(fs::exists(Home("drive_c/Nowhere")));
}

// Every failure to write says where, and why.
TEST_F(CliTest, OutputThatCannotBeWrittenIsNamed) {
  std::ofstream(Home("a_file"), std::ios::binary) << "not a folder";
  std::ofstream(Home("empty.session"), std::ios::binary) << "# nothing to do\n";
  const std::string folder = Home("a_file/out").string();
  const Result played = Velmora({"play", Home("empty.session").string(), "-o", folder});
  EXPECT_EQ(played.exit, 5);
  EXPECT_NE(played.err.find("'" + folder + "'"), std::string::npos) << played.err;
  EXPECT_NE(played.err.find("Not a directory"), std::string::npos) << played.err;

  const Result missing = Velmora({"play", Home("missing.session").string()});
  EXPECT_EQ(missing.exit, 3);
  EXPECT_NE(missing.err.find(Home("missing.session").string()), std::string::npos) << missing.err;
}

// A write that fails half-way (the disk is full) after progress has been shown: the
// error is a line of its own, never glued to the end of the progress line.
TEST_F(CliTest, ErrorAfterProgressStartsItsOwnLine) {
  const Result result = Velmora({"import", kRun, "-o", Home("full.vdat").string()}, rlim_t{256 * 1024});
  EXPECT_EQ(result.exit, 5) << result.err;
  ASSERT_NE(result.err.find("importing sample 1"), std::string::npos) << "progress was shown: " << result.err;
  const std::size_t error_at = result.err.find("velmora: ");
  ASSERT_NE(error_at, std::string::npos) << result.err;
  EXPECT_TRUE(error_at == 0 || result.err[error_at - 1] == '\n') << result.err;
}

// Importing a data file into itself (no -o: the destination is the file's own name)
// is refused: it used to double the file's samples on every run. And info says how
// many spectra of a damaged run cannot be read, with a failing exit status.
TEST_F(CliTest, ImportIntoItselfIsRefusedAndInfoCountsUnreadableSpectra) {
  ASSERT_EQ(Velmora({"import", kSmallRun, "-o", Home("run.vdat").string()}).exit, 0);
  const std::string before = Slurp(Home("run.vdat"));
  const Result itself = Velmora({"import", Home("run.vdat").string()});
  EXPECT_EQ(itself.exit, 5);
  EXPECT_NE(itself.err.find("it is the file being read"), std::string::npos) << itself.err;
  EXPECT_EQ(Slurp(Home("run.vdat")), before);

  // One base64 character of the first spectrum's first array made invalid.
  std::string text = Slurp(kSmallRun);
  const std::size_t binary = text.find("<binary>");
  ASSERT_NE(binary, std::string::npos);
  text[binary + 8] = '!';
  std::ofstream(Home("damaged.mzML"), std::ios::binary) << text;
  const Result info = Velmora({"info", Home("damaged.mzML").string()});
  EXPECT_EQ(info.exit, 4);
  EXPECT_NE(info.out.find("Unreadable spectra: 1 of 112"), std::string::npos) << info.out;
}

// A control run for LossHunter's example: the run without three survey ions, as a
// .vdat at a drive path; what cannot be made is refused with the reason.
TEST_F(CliTest, ControlRunWithoutChosenIons) {
  const Result made = Velmora({"control", kRun, "--without", "300.290", "--without", "402.231", "--without", "526.248",
                               "-o", "C:\\qexactive_control.vdat"});
  ASSERT_EQ(made.exit, 0) << made.err;
  EXPECT_NE(made.out.find("without 3 ion(s)"), std::string::npos) << made.out;
  EXPECT_TRUE(fs::is_regular_file(Home("drive_c/qexactive_control.vdat")));
  EXPECT_EQ(Velmora({"info", "C:\\qexactive_control.vdat"}).exit, 0);
  for (const auto& entry : fs::directory_iterator(Home("drive_c"))) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "a staging file was left";
  }

  const Result no_sample = Velmora({"control", kRun, "-s", "2", "--without", "300.29", "-o", Home("c.vdat").string()});
  EXPECT_EQ(no_sample.exit, 3);
  EXPECT_NE(no_sample.err.find("Sample 2 does not exist"), std::string::npos) << no_sample.err;
  EXPECT_NE(Velmora({"control", kRun, "--without", "300.29", "--width", "0", "-o", Home("c.vdat").string()}).exit, 0);
  EXPECT_NE(Velmora({"control", kRun, "-o", Home("c.vdat").string()}).exit, 0);  // no ion named
  EXPECT_FALSE(fs::exists(Home("c.vdat")));
}

// A method made on the command line, a run imported as acquired with it, and the
// method name carried through an export back into a run: what a user does before
// ReacquireBuilder looks the method up.
TEST_F(CliTest, MethodNewShowAndImportWithMethod) {
  const Result made = Velmora({"method", "new", "DDA top5", "--tolerance", "5", "--exclusion-window", "30"});
  ASSERT_EQ(made.exit, 0) << made.err;
  const fs::path method = Home("Projects/Default/Acquisition Methods/DDA top5.vmth");
  EXPECT_EQ(made.out, "Created " + method.string() + "\n");
  const Result shown = Velmora({"method", "show", "DDA top5"});
  EXPECT_EQ(shown.exit, 0) << shown.err;
  EXPECT_NE(shown.out.find("Data-dependent: mass tolerance 5 mmu, exclusion on, window 30 s"), std::string::npos)
      << shown.out;
  const Result again = Velmora({"method", "new", "DDA top5"});
  EXPECT_EQ(again.exit, 6);
  EXPECT_NE(again.err.find("File already exists"), std::string::npos) << again.err;

  const Result imported = Velmora({"import", kSmallRun, "-o", Home("a.vdat").string(), "--method", "DDA top5"});
  ASSERT_EQ(imported.exit, 0) << imported.err;
  EXPECT_EQ(imported.err.find("Warning: the method"), std::string::npos) << "the method is there: " << imported.err;
  EXPECT_NE(Velmora({"info", Home("a.vdat").string()}).out.find("Acquisition method: DDA top5.vmth"),
            std::string::npos);
  ASSERT_EQ(Velmora({"export", Home("a.vdat").string(), "1", "-o", Home("a.mzML").string()}).exit, 0);
  ASSERT_EQ(Velmora({"import", Home("a.mzML").string(), "-o", Home("b.vdat").string()}).exit, 0);
  EXPECT_NE(Velmora({"info", Home("b.vdat").string()}).out.find("Acquisition method: DDA top5.vmth"),
            std::string::npos)
      << "the run carries the method name it was acquired with";

  // A method not (yet) in the project is recorded with a warning; a folder is refused
  // before anything is written.
  const Result missing = Velmora({"import", kSmallRun, "-o", Home("c.vdat").string(), "--method", "Later"});
  EXPECT_EQ(missing.exit, 0) << missing.err;
  EXPECT_NE(missing.err.find("Warning: the method Later.vmth is not in the project's method folder"),
            std::string::npos)
      << missing.err;
  const Result folder = Velmora({"import", kSmallRun, "-o", Home("d.vdat").string(), "--method", "C:\\M\\x.vmth"});
  EXPECT_EQ(folder.exit, 1);
  EXPECT_NE(folder.err.find("without a folder"), std::string::npos) << folder.err;
  EXPECT_FALSE(fs::exists(Home("d.vdat")));
}

// Several runs become one file of several samples; every sample is listed, exported
// and copied on its own, and a copy never touches its source.
TEST_F(CliTest, MultiSampleFilesImportListExportAndCopy) {
  const std::string many = Home("many.vdat").string();
  const Result imported = Velmora({"import", kRun, kSmallRun, "-o", many});
  ASSERT_EQ(imported.exit, 0) << imported.err;
  const Result info = Velmora({"info", many});
  ASSERT_EQ(info.exit, 0) << info.err;
  for (const char* line : {"Samples: 2\n", "Sample 1: A45_181_11\n", "Sample 2: ru_0\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << info.out;
  }
  EXPECT_NE(Velmora({"import", kRun, kSmallRun}).err.find("name it with -o"), std::string::npos);

  // A copy of sample 2 into a file with one sample: byte for byte the same export.
  const std::string one = Home("one.vdat").string();
  ASSERT_EQ(Velmora({"import", kRun, "-o", one}).exit, 0);
  const std::string before = Slurp(many);
  const Result copied = Velmora({"copy-sample", many, "2", "-o", one});
  ASSERT_EQ(copied.exit, 0) << copied.err;
  EXPECT_EQ(Slurp(many), before);
  ASSERT_EQ(Velmora({"export", many, "2", "-o", Home("a.mzML").string()}).exit, 0);
  ASSERT_EQ(Velmora({"export", one, "2", "-o", Home("b.mzML").string()}).exit, 0);
  EXPECT_EQ(Slurp(Home("a.mzML")), Slurp(Home("b.mzML")));

  // Bad input: each says what is wrong and leaves both files as they were.
  const std::string one_before = Slurp(one);
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int exit;
  };
  fs::create_directories(Home("folder.vdat"));
  fs::copy_file(kSmallRun, Home("run.mzML"));
  fs::permissions(Home("run.mzML"), fs::perms::owner_write, fs::perm_options::add);
  const std::vector<Case> cases = {
      {{"copy-sample", many, "3", "-o", one}, "Sample 3 does not exist", 3},
      {{"copy-sample", many, "1", "-o", many}, "it is the file being read", 5},
      {{"copy-sample", many, "1", "-o", Home("folder.vdat").string()}, "it is a folder", 5},
      {{"copy-sample", many, "1", "-o", Home("run.mzML").string()}, "not a Velmora data file", 5},
  };
  for (const Case& c : cases) {
    const Result r = Velmora(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Slurp(many), before);
  EXPECT_EQ(Slurp(one), one_before);
  EXPECT_EQ(Slurp(Home("run.mzML")), Slurp(kSmallRun));
  // A full disk: the copy fails with a clear error and the destination is unchanged.
  const Result full = Velmora({"copy-sample", many, "1", "-o", one}, rlim_t{fs::file_size(one) + 64 * 1024});
  EXPECT_EQ(full.exit, 5);
  EXPECT_NE(full.err.find("Cannot write " + one), std::string::npos) << full.err;
  EXPECT_EQ(Slurp(one), one_before);
  EXPECT_EQ(Velmora({"info", one}).out.find("Samples: 2\n") != std::string::npos, true);
}

TEST_F(CliTest, JoinMakesOneLongAcquisitionOfTheRuns) {
  const std::string joined = Home("joined.vdat").string();
  const Result r = Velmora({"join", kSmallRun, kSmallRun, "--gap", "2", "-o", joined});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("injection 2: lcms_ms1_centroided.mzML"), std::string::npos) << r.out;
  const Result info = Velmora({"info", joined});
  EXPECT_NE(info.out.find("Samples: 1\nSample 1: ru_0+ru_0\n"), std::string::npos) << info.out;
  EXPECT_NE(Velmora({"join", kSmallRun, "--gap", "0", "-o", Home("x.vdat").string()}).err.find("gap"), std::string::npos);
}

TEST_F(CliTest, ImportAttachesADetectorTraceAsTheNextAdcChannelOrWritesNothing) {
  const std::string uv = std::string(VELMORA_DATA_DIR) + "/uv_280nm_absorbance.mzML";
  const Result imported = Velmora({"import", kRun, "--adc", uv, "-o", Home("run.vdat").string()});
  ASSERT_EQ(imported.exit, 0) << imported.err;
  EXPECT_NE(imported.err.find("labelled seconds but read as minutes"), std::string::npos) << imported.err;
  const Result info = Velmora({"info", Home("run.vdat").string()});
  EXPECT_NE(info.out.find("ADC channels: 1\n    0  UV WVL:280 nm (3301 points, mAU)"), std::string::npos) << info.out;

  // A trace file holding only spectra has no trace to give: nothing is created.
  const Result refused = Velmora({"import", kRun, "--adc", kSmallRun, "-o", Home("none.vdat").string()});
  EXPECT_EQ(refused.exit, 4);
  EXPECT_NE(refused.err.find("holds no detector trace"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(Home("none.vdat")));
}

// One rule for every command that writes: never over a file the command reads (also
// through a link), never a file or folder made read-only (the suite runs as root, who
// could), never a file of another kind, and a run is replaced only with --overwrite.
// Each refusal names the file and the cause and leaves every file as it was.
TEST_F(CliTest, NoCommandWritesOverItsSourceAReadOnlyFileOrAFileOfAnotherKind) {
  const std::string three = Home("three.vdat").string();
  ASSERT_EQ(Velmora({"import", kSmallRun, kSmallRun, kSmallRun, "-o", three}).exit, 0);
  const std::string run = Home("run.mzML").string();
  fs::copy_file(kSmallRun, run);
  fs::permissions(run, fs::perms::owner_write, fs::perm_options::add);
  fs::create_symlink(three, Home("link.vdat"));
  const std::string existing = Home("existing.mzML").string();
  ASSERT_EQ(Velmora({"export", three, "1", "-o", existing}).exit, 0);
  const std::string locked = Home("locked.mzML").string();
  fs::copy_file(existing, locked);
  ::chmod(locked.c_str(), 0444);
  fs::create_directories(Home("locked folder"));
  ::chmod(Home("locked folder").c_str(), 0555);
  const std::string other = Home("other.vdat").string();
  ASSERT_EQ(Velmora({"import", kSmallRun, "-o", other}).exit, 0);

  const std::vector<std::string> kept = {three, run, existing, locked, other};
  std::vector<std::string> before;
  for (const auto& file : kept) before.push_back(Slurp(file));

  struct Case {
    std::vector<std::string> args;
    std::string says;
    int exit = 5;  // cannot write; 6 for a replacement not asked for
  };
  const std::vector<Case> cases = {
      {{"export", three, "2", "-o", three}, "'" + three + "' cannot be written (it is the file being read"},
      {{"export", run, "1", "-o", run, "--overwrite"}, "'" + run + "' cannot be written (it is the file being read"},
      {{"export", Home("link.vdat").string(), "1", "-o", three}, "it is the file being read as '" + Home("link.vdat").string()},
      {{"control", three, "--without", "300", "-o", three, "--overwrite"}, "it is the file being read"},
      {{"control", run, "--without", "300", "-o", locked, "--overwrite"}, "'" + locked + "' cannot be written (the file is read-only)"},
      {{"import", run, "-o", Home("link.vdat").string(), "--adc", three}, "it is the file being read as '" + three},
      {{"copy-sample", Home("link.vdat").string(), "1", "-o", three}, "it is the file being read"},
      {{"join", kSmallRun, three, "-o", three}, "it is the file being read"},
      {{"export", three, "1", "-o", existing}, "File already exists: '" + existing + "' (give --overwrite to replace it)", 6},
      {{"control", run, "--without", "300", "-o", other}, "File already exists: '" + other + "'", 6},
      {{"export", three, "1", "-o", other, "--overwrite"}, "it is a Velmora data file, not an mzML run"},
      {{"import", kSmallRun, "-o", existing}, "it is an mzML run, not a Velmora data file"},
      {{"import", kSmallRun, "-o", Home("locked folder/new.vdat").string()}, "its folder '" + Home("locked folder").string() + "' is read-only"},
      {{"export", three, "1", "-o", Home("locked folder/new.mzML").string()}, "is read-only"},
      {{"method", "new", Home("locked folder/m").string()}, "is read-only"},
  };
  for (const Case& c : cases) {
    const Result r = Velmora(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args[0] << " " << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(Slurp(kept[i]) == before[i]) << kept[i] << " changed";
  EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all, fs::perms(0444));
  EXPECT_TRUE(fs::is_empty(Home("locked folder")));

  // Asked for, a run is replaced whole and keeps the permissions its owner gave it.
  ::chmod(existing.c_str(), 0640);
  const Result replaced = Velmora({"export", three, "2", "-o", existing, "--overwrite"});
  EXPECT_EQ(replaced.exit, 0) << replaced.err;
  EXPECT_EQ(fs::status(existing).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_NE(Slurp(existing).find("<indexedmzML"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(home_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// A command that fails leaves every destination byte for byte as it was, and a new
// file appears only on success: damaged sources found at any point of the copy (a
// stored row of a .vdat, the second of two runs, every file of the damaged corpus).
TEST_F(CliTest, AFailedImportLeavesTheDestinationAsItWasAndMakesNoFile) {
  const std::string good = Home("good.vdat").string();
  ASSERT_EQ(Velmora({"import", kSmallRun, "-o", good}).exit, 0);
  std::string good_before = Slurp(good);

  // A .vdat whose stored scan row cannot be true, and a run whose last spectrum
  // cannot be decoded.
  const std::string damaged_vdat =
      ChangedStore("damaged.vdat", "UPDATE scans SET time_minutes = 'soon' WHERE scan_index = 5");
  std::string text = Slurp(kSmallRun);
  const std::size_t last = text.rfind("<binary>");
  ASSERT_NE(last, std::string::npos);
  text[last + 8] = '!';
  const std::string damaged_run = Home("damaged.mzML").string();
  std::ofstream(damaged_run, std::ios::binary) << text;

  const std::string empty_vdat = ChangedStore("empty.vdat", "DELETE FROM samples");

  const std::vector<std::vector<std::string>> failing = {
      {"import", damaged_vdat},
      {"import", kSmallRun, empty_vdat},
      {"import", kSmallRun, damaged_run},
      {"import", damaged_vdat, kSmallRun},
      {"copy-sample", damaged_vdat, "1"},
      {"join", kSmallRun, damaged_run},
  };
  for (const auto& args : failing) {
    for (const std::string& destination : {good, Home("new.vdat").string()}) {
      auto with_output = args;
      with_output.insert(with_output.end(), {"-o", destination});
      const Result r = Velmora(with_output);
      EXPECT_EQ(r.exit, 4) << args[0] << " " << args[1] << " -> " << destination;
      EXPECT_TRUE(r.err.find("Cannot read " + Home("damaged").string()) != std::string::npos ||
                  r.err.find("Cannot import " + empty_vdat + ": it holds no sample") != std::string::npos)
          << r.err;
    }
    EXPECT_TRUE(Slurp(good) == good_before) << args[0] << " " << args[1] << ": the destination changed";
    EXPECT_FALSE(fs::exists(Home("new.vdat"))) << args[0] << " " << args[1];
  }

  // The damaged corpus of the reader's tests: whatever the verdict, a failed import
  // leaves the good file as it was and no new file, and a successful one a file that opens.
  const fs::path corpus = Home("corpus");
  const std::string tools = std::string(VELMORA_SOURCE_DIR) + "/../shared/tools/badinput";
  const std::string make = "python3 " + tools + "/make_clean_base.py " + kRun + " " + Home("clean.mzML").string() +
                           " && python3 " + tools + "/make_mutants.py " + Home("clean.mzML").string() + " " +
                           corpus.string() + " > /dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  size_t failed = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    const std::string source = entry.path().string();
    const std::string fresh = Home("fresh.vdat").string();
    const Result into_new = Velmora({"import", source, "-o", fresh});
    const Result into_good = Velmora({"import", source, "-o", good});
    EXPECT_EQ(into_new.exit, into_good.exit) << source;
    if (into_new.exit != 0) {
      ++failed;
      EXPECT_FALSE(fs::exists(fresh)) << source << ": " << into_new.err;
      EXPECT_TRUE(Slurp(good) == good_before) << source << ": the destination changed; " << into_good.err;
    } else {
      EXPECT_EQ(Velmora({"info", fresh}).exit, 0) << source;
      good_before = Slurp(good);
    }
    fs::remove(fresh);
  }
  EXPECT_GT(failed, 10u) << "the corpus is meant to hold files that cannot be imported";
  for (const auto& entry : fs::directory_iterator(home_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// Messages that say what is wrong in a user's words, naming the file: a folder that
// does not exist (and a fresh home has the project's folders), a picture name or size
// that cannot be drawn, a file with nothing to show.
TEST_F(CliTest, WhatCannotBeDoneIsSaidInTheUsersWords) {
  // A fresh home: the current project's data folder is there for the first import.
  const std::string fresh_home = Home("fresh home").string();
  ::setenv("VELMORA_HOME", fresh_home.c_str(), 1);
  const Result first = Velmora({"import", kSmallRun, "-o", fresh_home + "/Projects/Default/Data/x.vdat"});
  ::setenv("VELMORA_HOME", home_.path().c_str(), 1);
  EXPECT_EQ(first.exit, 0) << first.err;
  for (const char* folder : {"Data", "Acquisition Methods", "Batch"}) {
    EXPECT_TRUE(fs::is_directory(fs::path(fresh_home) / "Projects/Default" / folder)) << folder;
  }

  std::ofstream(Home("chromatograms_only.session"), std::ios::binary)
      << "open " << std::string(VELMORA_DATA_DIR) << "/uv_280nm_absorbance.mzML\n";
  const std::string empty_vdat = ChangedStore("empty.vdat", "DELETE FROM samples");
  std::ofstream(Home("no_sample.session"), std::ios::binary) << "open \"" << empty_vdat << "\"\n";

  struct Case {
    std::vector<std::string> args;
    std::string says;
    int exit = 1;
  };
  const std::vector<Case> cases = {
      {{"import", kSmallRun, "-o", Home("missing/x.vdat").string()},
       "Path not found: the folder '" + Home("missing").string() + "' does not exist.", 3},
      {{"join", kSmallRun, "-o", Home("missing/x.vdat").string()},
       "Path not found: the folder '" + Home("missing").string() + "' does not exist.", 3},
      {{"render", kSmallRun, "-o", Home("out.txt").string()},
       "Cannot draw '" + Home("out.txt").string() + "': a picture is written as .png or .svg"},
      {{"render", kSmallRun, "--width", "100000", "-o", Home("wide.png").string()},
       "Cannot draw '" + Home("wide.png").string() + "': a PNG of 100000 x"},
      {{"play", Home("chromatograms_only.session").string(), "-o", Home("out1").string()},
       "uv_280nm_absorbance.mzML: it holds no spectra, so there is no chromatogram to show"},
      {{"play", Home("no_sample.session").string(), "-o", Home("out2").string()},
       "Cannot open " + empty_vdat + ": it holds no sample"},
  };
  for (const Case& c : cases) {
    const Result r = Velmora(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(Home("out.txt")));
  EXPECT_FALSE(fs::exists(Home("wide.png")));
}

// --- velmora hunt -----------------------------------------------------------

// The spectra of an mzML file, read with a few lines of their own (uncompressed
// 32- or 64-bit arrays), apart from the host's reader.
struct RawSpectrum {
  std::string id;
  int level = 1;
  double precursor = 0.0;  // selected ion, else isolation target
  int charge = 0;
  std::vector<double> mz, intensity;
};

std::string AttributeOf(const std::string& xml, const std::string& name, size_t from = 0) {
  const size_t at = xml.find(" " + name + "=\"", from);
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 3;
  return xml.substr(start, xml.find('"', start) - start);
}

// The value of the first cvParam with `accession` in xml, nothing when none.
std::optional<std::string> CvValue(const std::string& xml, const std::string& accession) {
  const size_t at = xml.find("accession=\"" + accession + "\"");
  if (at == std::string::npos) return std::nullopt;
  const size_t begin = xml.rfind('<', at);
  return AttributeOf(xml.substr(begin, xml.find('>', at) - begin), "value");
}

std::vector<double> DecodeArray(const std::string& block) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t open = block.find("<binary>") + 8;
  const std::string text = block.substr(open, block.find("</binary>") - open);
  std::string bytes;
  uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const size_t v = kAlphabet.find(c);
    if (v == std::string::npos) continue;  // '=' and blanks
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  std::vector<double> values;
  const bool wide = block.find("MS:1000523") != std::string::npos;
  for (size_t at = 0; at + (wide ? 8 : 4) <= bytes.size(); at += wide ? 8 : 4) {
    if (wide) {
      double v;
      std::memcpy(&v, bytes.data() + at, 8);
      values.push_back(v);
    } else {
      float v;
      std::memcpy(&v, bytes.data() + at, 4);
      values.push_back(v);
    }
  }
  return values;
}

std::vector<RawSpectrum> RawSpectra(const std::string& path) {
  const std::string xml = Slurp(path);
  std::vector<RawSpectrum> spectra;
  for (size_t at = xml.find("<spectrum "); at != std::string::npos; at = xml.find("<spectrum ", at + 1)) {
    const std::string block = xml.substr(at, xml.find("</spectrum>", at) - at);
    RawSpectrum s;
    s.id = AttributeOf(block, "id");
    s.level = std::stoi(CvValue(block, "MS:1000511").value_or("1"));
    const auto selected = CvValue(block, "MS:1000744");
    const auto target = CvValue(block, "MS:1000827");
    s.precursor = selected ? std::stod(*selected) : target ? std::stod(*target) : 0.0;
    s.charge = std::stoi(CvValue(block, "MS:1000041").value_or("0"));
    for (size_t a = block.find("<binaryDataArray "); a != std::string::npos; a = block.find("<binaryDataArray ", a + 1)) {
      const std::string array = block.substr(a, block.find("</binaryDataArray>", a) - a);
      (array.find("MS:1000514") != std::string::npos ? s.mz : s.intensity) = DecodeArray(array);
    }
    spectra.push_back(std::move(s));
  }
  return spectra;
}

struct Window {
  std::string entry;
  double expected;
  double low, high;
};

// What hunt must write for one spectrum and window: the most intense point inside
// above `threshold`, as "id<TAB>entry<TAB>matched m/z" in the table's rounding.
std::optional<std::string> ExpectedRow(const RawSpectrum& s, const Window& w, double threshold) {
  std::optional<size_t> best;
  for (size_t i = 0; i < s.mz.size(); ++i) {
    if (s.mz[i] >= w.low && s.mz[i] <= w.high && s.intensity[i] > threshold &&
        (!best || s.intensity[i] > s.intensity[*best])) {
      best = i;
    }
  }
  if (!best) return std::nullopt;
  char matched[32];
  std::snprintf(matched, sizeof matched, "%.5f", s.mz[*best]);
  return s.id + "\t" + w.entry + "\t" + matched;
}

// The hunt table as the same triples, and each row's fields.
std::vector<std::vector<std::string>> TsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

std::vector<std::string> Triples(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> triples;
  for (size_t r = 1; r < rows.size(); ++r) triples.push_back(rows[r][0] + "\t" + rows[r][4] + "\t" + rows[r][5]);
  std::sort(triples.begin(), triples.end());
  return triples;
}

constexpr const char* kHuntHeader = "scan\trt_min\tprecursor_mz\tcharge\tentry\tmatched_mz\terror_ppm\tintensity\trel_base_pct";

// A small data-dependent run whose MS2 scans hold the products of an 18.0106 loss
// at the precursor's charge (p - 18.0106 / z), for charges 1 to 4, and a scan without
// a charge whose precursor is known only by its isolation target.
std::string SyntheticHuntRun(const fs::path& path) {
  auto array = [](const std::vector<double>& values, const char* kind) {
    std::string bytes(values.size() * 8, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
      uint32_t chunk = static_cast<uint8_t>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 2]);
      for (int k = 0; k < 4; ++k) {
        text += i * 8 + k * 6 < bytes.size() * 8 ? kAlphabet[(chunk >> (18 - 6 * k)) & 63] : '=';
      }
    }
    return "<binaryDataArray encodedLength=\"" + std::to_string(text.size()) +
           "\"><cvParam cvRef=\"MS\" accession=\"MS:1000523\" name=\"64-bit float\" value=\"\"/>"
           "<cvParam cvRef=\"MS\" accession=\"MS:1000576\" name=\"no compression\" value=\"\"/>" +
           kind + "<binary>" + text + "</binary></binaryDataArray>";
  };
  const std::string mz_array = R"(<cvParam cvRef="MS" accession="MS:1000514" name="m/z array" value=""/>)";
  const std::string i_array = R"(<cvParam cvRef="MS" accession="MS:1000515" name="intensity array" value=""/>)";
  std::string spectra;
  int index = 0;
  auto spectrum = [&](int level, double minutes, const std::string& precursor, const std::vector<double>& mz,
                      const std::vector<double>& intensity) {
    spectra += "<spectrum index=\"" + std::to_string(index) + "\" id=\"scan=" + std::to_string(index + 1) +
               "\" defaultArrayLength=\"" + std::to_string(mz.size()) + "\">" +
               "<cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" value=\"" + std::to_string(level) +
               "\"/><cvParam cvRef=\"MS\" accession=\"MS:1000130\" name=\"positive scan\" value=\"\"/>"
               "<cvParam cvRef=\"MS\" accession=\"MS:1000127\" name=\"centroid spectrum\" value=\"\"/>"
               "<scanList count=\"1\"><scan><cvParam cvRef=\"MS\" accession=\"MS:1000016\" name=\"scan start time\" "
               "value=\"" + std::to_string(minutes) + "\" unitCvRef=\"UO\" unitAccession=\"UO:0000031\" "
               "unitName=\"minute\"/></scan></scanList>" + precursor +
               "<binaryDataArrayList count=\"2\">" + array(mz, mz_array.c_str()) + array(intensity, i_array.c_str()) +
               "</binaryDataArrayList></spectrum>\n";
    ++index;
  };
  auto precursor = [](double mz, int charge, bool selected) {
    std::string text = "<precursorList count=\"1\"><precursor><isolationWindow><cvParam cvRef=\"MS\" "
                       "accession=\"MS:1000827\" name=\"isolation window target m/z\" value=\"" +
                       std::to_string(mz) + "\"/></isolationWindow>";
    if (selected) {
      text += "<selectedIonList count=\"1\"><selectedIon><cvParam cvRef=\"MS\" accession=\"MS:1000744\" "
              "name=\"selected ion m/z\" value=\"" + std::to_string(mz) + "\"/>";
      if (charge != 0) {
        text += "<cvParam cvRef=\"MS\" accession=\"MS:1000041\" name=\"charge state\" value=\"" +
                std::to_string(charge) + "\"/>";
      }
      text += "</selectedIon></selectedIonList>";
    }
    return text + "<activation><cvParam cvRef=\"MS\" accession=\"MS:1000133\" name=\"collision-induced "
                  "dissociation\" value=\"\"/></activation></precursor></precursorList>";
  };
  constexpr double kLoss = 18.0106;
  double minutes = 1.0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    spectrum(1, minutes, "", {300.0, 400.0, 500.0, 600.0, 700.0}, {1e5, 2e5, 3e5, 4e5, 5e5});
    for (int z = 0; z <= 4; ++z) {
      minutes += 0.01;
      const double p = 400.0 + 50.0 * z + 0.1 * cycle;
      // The product of the loss at the precursor's charge, a weaker one at charge 1
      // in every other cycle, and unrelated ions.
      std::vector<double> mz = {150.0, p - kLoss / std::max(z, 1), p};
      std::vector<double> intensity = {5e3, 2e4, 1e4};
      if (cycle % 2 == 0 && z > 1) {
        mz.insert(mz.begin() + 1, p - kLoss);
        intensity.insert(intensity.begin() + 1, 3e3);
      }
      std::sort(mz.begin(), mz.end());
      spectrum(2, minutes, precursor(p, z, z != 0 || cycle != 1), mz, intensity);
    }
    minutes += 0.05;
  }
  const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" version=\"1.1.0\">"
                           "<cvList count=\"1\"><cv id=\"MS\" fullName=\"PSI-MS\" URI=\"psi-ms.obo\"/></cvList>"
                           "<run id=\"synthetic\"><spectrumList count=\"" + std::to_string(index) + "\">\n" +
                           spectra + "</spectrumList></run></mzML>\n";
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Hunt's rows against an independent count from the raw mzML: every MS2 scan with a
// point in an entry's window is one row, with the window's most intense point.
TEST_F(CliTest, HuntFindsEveryMs2ScanWithAPeakInTheWindow) {
  const std::string synthetic = SyntheticHuntRun(Home("charges.mzML"));
  struct Case {
    std::string name;
    std::string run;
    std::vector<std::string> options;
    double loss, fragment, tolerance, min_rel;
    bool charge_aware;
    size_t at_least;  // rows, so that a case cannot pass by finding nothing
  };
  const std::vector<Case> cases = {
      {"water, default tolerance", kRun, {"--loss", "18.0106"}, 18.0106, 0.0, 0.005, 0.0, false, 100},
      {"water and a fragment, wider", kRun, {"--loss", "18.0106", "--fragment", "184.0733", "--tol", "0.01"},
       18.0106, 184.0733, 0.01, 0.0, false, 100},
      {"water above 3x the base", kRun, {"--loss", "18.0106", "--min-rel", "3"}, 18.0106, 0.0, 0.005, 3.0, false, 50},
      {"charges 1 to 4, charge-aware", synthetic, {"--loss", "18.0106", "--charge-aware"}, 18.0106, 0.0, 0.005, 0.0,
       true, 15},
      {"charges 1 to 4, as LossHunter", synthetic, {"--loss", "18.0106"}, 18.0106, 0.0, 0.005, 0.0, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Home("hits.tsv").string();
    fs::remove(out);
    std::vector<std::string> args = {"hunt", c.run, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Velmora(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    const auto rows = TsvRows(Slurp(out));
    ASSERT_GE(rows.size(), 1u);
    std::string header;
    for (const auto& f : rows[0]) header += (header.empty() ? "" : "\t") + f;
    EXPECT_EQ(header, kHuntHeader);

    std::vector<std::string> expected;
    std::map<std::string, RawSpectrum> by_id;
    for (const RawSpectrum& s : RawSpectra(c.run)) {
      if (s.level != 2) continue;
      by_id[s.id] = s;
      double low = 0.0, high = 0.0;
      if (!s.intensity.empty()) {
        low = *std::min_element(s.intensity.begin(), s.intensity.end());
        high = *std::max_element(s.intensity.begin(), s.intensity.end());
      }
      const double base = low == 0.0 ? 0.02 * high : low;
      const int z = c.charge_aware && s.charge != 0 ? std::abs(s.charge) : 1;
      std::vector<Window> windows;
      char label[32];
      std::snprintf(label, sizeof label, "loss:%.10g", c.loss);
      if (s.precursor > 0.0) {
        windows.push_back({label, s.precursor - c.loss / z, s.precursor - (c.loss + c.tolerance) / z,
                           s.precursor - (c.loss - c.tolerance) / z});
      }
      if (c.fragment > 0.0) {
        std::snprintf(label, sizeof label, "fragment:%.10g", c.fragment);
        windows.push_back({label, c.fragment, c.fragment - c.tolerance, c.fragment + c.tolerance});
      }
      for (const Window& w : windows) {
        if (auto row = ExpectedRow(s, w, c.min_rel * base)) expected.push_back(*row);
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Triples(rows), expected);
    EXPECT_GE(expected.size(), c.at_least);

    // Each row's own numbers, from the same spectrum.
    for (size_t i = 1; i < rows.size(); ++i) {
      const auto& f = rows[i];
      ASSERT_EQ(f.size(), 9u);
      const RawSpectrum& s = by_id.at(f[0]);
      EXPECT_NEAR(std::stod(f[2]), s.precursor, 1e-5);
      EXPECT_EQ(std::stoi(f[3]), s.charge);
      const double matched = std::stod(f[5]);
      const int z = c.charge_aware && s.charge != 0 ? std::abs(s.charge) : 1;
      const double exact = f[4].rfind("loss:", 0) == 0 ? s.precursor - c.loss / z : c.fragment;
      EXPECT_NEAR(std::stod(f[6]), (matched - exact) / exact * 1e6, 0.01 + 1e-5 / exact * 1e6);
      const double top = *std::max_element(s.intensity.begin(), s.intensity.end());
      EXPECT_NEAR(std::stod(f[8]), 100.0 * std::stod(f[7]) / top, 0.01);
    }
  }

  // The converter's copies of the run: zlib-compressed the same table, byte for byte;
  // numpress (rounded m/z and intensities) the same scans and entries.
  const auto table = [&](const std::string& name) {
    const std::string out = Home(name + ".tsv").string();
    EXPECT_EQ(Velmora({"hunt", std::string(VELMORA_DATA_DIR) + "/" + name + ".mzML", "--loss", "18.0106", "-o", out}).exit, 0);
    return Slurp(out);
  };
  const std::string plain = table("qexactive_dda_metabolomics");
  EXPECT_EQ(table("qexactive_dda_metabolomics.zlib"), plain);
  const auto scans_and_entries = [](const std::string& text) {
    std::vector<std::string> keys;
    for (const auto& row : TsvRows(text)) keys.push_back(row[0] + "\t" + row[4]);
    return keys;
  };
  EXPECT_EQ(scans_and_entries(table("qexactive_dda_metabolomics.numpress_zlib")), scans_and_entries(plain));

  // The synthetic run's truth: charge-aware, each of its 15 scans with a precursor has
  // its product; as LossHunter searches (charge 1), only charge 1, the scans without
  // a charge, and the charge-1 decoys of cycles 1 and 3.
  const auto charge_rows = [&](bool aware) {
    const std::string out = Home(aware ? "aware.tsv" : "plain.tsv").string();
    std::vector<std::string> args = {"hunt", synthetic, "--loss", "18.0106", "-o", out};
    if (aware) args.push_back("--charge-aware");
    EXPECT_EQ(Velmora(args).exit, 0);
    std::map<int, int> per_charge;
    const auto rows = TsvRows(Slurp(out));
    for (size_t i = 1; i < rows.size(); ++i) ++per_charge[std::stoi(rows[i][3])];
    return per_charge;
  };
  EXPECT_EQ(charge_rows(true), (std::map<int, int>{{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}));
  EXPECT_EQ(charge_rows(false), (std::map<int, int>{{0, 3}, {1, 3}, {2, 2}, {3, 2}, {4, 2}}));
}

TEST_F(CliTest, HuntPicturesAndWhatItRefuses) {
  // One picture per precursor with hits, named by its m/z and time.
  const std::string out = Home("water.tsv").string();
  const Result r = Velmora({"hunt", kRun, "--loss", "18.0106", "--pictures", Home("pictures").string(), "-o", out});
  ASSERT_EQ(r.exit, 0) << r.err;
  std::set<std::string> precursors;
  const auto rows = TsvRows(Slurp(out));
  for (size_t i = 1; i < rows.size(); ++i) precursors.insert(rows[i][2].substr(0, rows[i][2].size() - 1));
  size_t pictures = 0;
  for (const auto& entry : fs::directory_iterator(Home("pictures"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(entry.path().extension(), ".png");
    EXPECT_NE(name.find("mz_"), std::string::npos) << name;
    EXPECT_NE(name.find("min.png"), std::string::npos) << name;
    EXPECT_EQ(Slurp(entry.path()).substr(1, 3), "PNG");
    ++pictures;
  }
  // Scans of one precursor differ in the last decimals; no more pictures than
  // precursors, and at least one for every 0.01 apart.
  EXPECT_GE(pictures, 50u);
  EXPECT_LE(pictures, precursors.size());
  EXPECT_TRUE(fs::exists(Home("pictures/468.3090mz_4.93min.png")));

  // An existing table is replaced only when asked.
  const std::string before = Slurp(out);
  const Result again = Velmora({"hunt", kRun, "--loss", "18.0106", "--tol", "0.001", "-o", out});
  EXPECT_EQ(again.exit, 6);  // refused until asked for
  EXPECT_NE(again.err.find("give --overwrite to replace it"), std::string::npos) << again.err;
  EXPECT_EQ(Slurp(out), before);

  // Bad input: a clear word, the exit status of its kind and no table.
  std::string charges = Slurp(SyntheticHuntRun(Home("charges.mzML")));
  const size_t charge = charges.find("name=\"charge state\" value=\"");
  ASSERT_NE(charge, std::string::npos);
  charges.replace(charges.find('"', charge + 26) + 1, 1, "two");
  std::ofstream(Home("bad charge.mzML"), std::ios::binary) << charges;
  struct Case {
    std::vector<std::string> args;
    std::string says;
    int exit = 1;  // the work cannot be done with these values
  };
  const std::vector<Case> cases = {
      {{"hunt", kSmallRun, "--loss", "18.0106"}, "holds no MS2 scan in sample 1: there is nothing to search"},
      {{"hunt", Home("bad charge.mzML").string(), "--loss", "18.0106", "--charge-aware"}, "MS:1000041", 4},
      {{"hunt", kRun, "--loss", "18.0106", "--tol", "-0.01"}, "--tol must be a tolerance of 0 Da or more, not -0.01"},
      {{"hunt", kRun, "--loss", "-18"}, "--loss must be a mass above 0 Da, not -18"},
      {{"hunt", kRun, "--min-rel", "-1", "--loss", "18"}, "--min-rel must be 0 or more"},
      {{"hunt", kRun}, "give at least one --loss MASS or --fragment MZ"},
      {{"hunt", Home("missing.mzML").string(), "--loss", "18.0106"}, "missing.mzML", 3},
      {{"hunt", kRun, "--sample", "2", "--loss", "18.0106"}, "sample", 3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", Home("refused.tsv").string()});
    const Result refused = Velmora(args);
    EXPECT_EQ(refused.exit, c.exit) << c.says;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(Home("refused.tsv"))) << c.says;
  }
}

}  // namespace
}  // namespace velmora::host
