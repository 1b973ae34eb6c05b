// The `velmora` command as a user runs it: the real binary in a private home, its
// exit status, what it prints and the files it leaves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "velmora/host/platform/scoped_home.h"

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

struct Result {
  int exit = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  // Runs velmora with `args` in the test's home. `fileSizeLimit` caps the size of any
  // file the command writes, as a full disk does: a write past it fails with EFBIG.
  Result Velmora(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    const fs::path out = fs::path(home_.path()) / "stdout.txt";
    const fs::path err = fs::path(home_.path()) / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(126);
      if (fileSizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing the process
        const rlimit limit{*fileSizeLimit, *fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
      }
      std::vector<char*> argv;
      std::string binary = VELMORA_CLI;
      argv.push_back(binary.data());
      std::vector<std::string> copies = args;
      for (auto& arg : copies) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    Result result;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit = WEXITSTATUS(status);
    result.out = Slurp(out);
    result.err = Slurp(err);
    return result;
  }

  fs::path Home(const std::string& name) const { return fs::path(home_.path()) / name; }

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
  EXPECT_EQ(played.exit, 1);
  EXPECT_NE(played.err.find("'" + folder + "'"), std::string::npos) << played.err;
  EXPECT_NE(played.err.find("Not a directory"), std::string::npos) << played.err;

  const Result missing = Velmora({"play", Home("missing.session").string()});
  EXPECT_EQ(missing.exit, 1);
  EXPECT_NE(missing.err.find(Home("missing.session").string()), std::string::npos) << missing.err;
}

// A write that fails half-way (the disk is full) after progress has been shown: the
// error is a line of its own, never glued to the end of the progress line.
TEST_F(CliTest, ErrorAfterProgressStartsItsOwnLine) {
  const Result result = Velmora({"import", kRun, "-o", Home("full.vdat").string()}, rlim_t{256 * 1024});
  EXPECT_EQ(result.exit, 1) << result.err;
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
  EXPECT_EQ(itself.exit, 1);
  EXPECT_NE(itself.err.find("into itself"), std::string::npos) << itself.err;
  EXPECT_EQ(Slurp(Home("run.vdat")), before);

  // One base64 character of the first spectrum's first array made invalid.
  std::string text = Slurp(kSmallRun);
  const std::size_t binary = text.find("<binary>");
  ASSERT_NE(binary, std::string::npos);
  text[binary + 8] = '!';
  std::ofstream(Home("damaged.mzML"), std::ios::binary) << text;
  const Result info = Velmora({"info", Home("damaged.mzML").string()});
  EXPECT_EQ(info.exit, 1);
  EXPECT_NE(info.out.find("Unreadable spectra: 1 of 112"), std::string::npos) << info.out;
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
  EXPECT_EQ(refused.exit, 1);
  EXPECT_NE(refused.err.find("holds no detector trace"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(Home("none.vdat")));
}

}  // namespace
}  // namespace velmora::host
