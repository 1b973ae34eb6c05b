// The ramp file: written byte for byte in the layout the acquisition software reads
// by position, read back by position, and replaced whole or not at all.
#include "evq_file_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>

#include "default_ramp_file.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::cerampeditor {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 6;

using testing::kDefaultFile;
using velmora::testing::InUserLocale;
using host::testing::ReadFileText;

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class EvqFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("cerampeditor_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = folder_ / "CeRampEditor.txt";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(folder_, ignored);
  }

  // A reader that holds the given values, as the dialog fills one before saving.
  static EVQFileReader Filled(double maximum, std::vector<std::string> slopes, std::vector<std::string> intercepts) {
    EVQFileReader reader;
    reader.SetMaxAllowedCE(maximum);
    reader.SetCE_Slopes(std::move(slopes));
    reader.SetCE_Intercepts(std::move(intercepts));
    return reader;
  }

  static void ExpectDefaults(const EVQFileReader& reader) {
    EXPECT_EQ(reader.MaxAllowedCE(), 80.0);
    EXPECT_EQ(reader.CE_Slopes(), std::vector<std::string>(kRows, InUserLocale("0.05")));
    EXPECT_EQ(reader.CE_Intercepts(), std::vector<std::string>(kRows, "10"));
  }

  fs::path folder_;
  fs::path path_;
};

TEST_F(EvqFileTest, DefaultsAreWrittenInTheFourteenLineLayout) {
  EVQFileReader reader;
  reader.SetDefaults(kRows);
  reader.WriteFile(path_.string());
  EXPECT_EQ(ReadFileText(path_), InUserLocale(kDefaultFile));
}

TEST_F(EvqFileTest, DefaultsFollowTheUsersDecimalSeparator) {
  const ScopedDecimalSeparator comma(',');
  EVQFileReader reader;
  reader.SetDefaults(kRows);
  reader.WriteFile(path_.string());
  EXPECT_NE(ReadFileText(path_).find("Unknown\t0,05\t10\r\n"), std::string::npos);

  EVQFileReader back;
  back.ReadFile(path_.string(), kRows);
  EXPECT_EQ(back.CE_Slopes().front(), "0,05");
  EXPECT_EQ(back.MaxAllowedCE(), 80.0);
}

TEST_F(EvqFileTest, EntriesComeBackExactlyAsTyped) {
  const std::vector<std::string> slopes{"0.050", "1", "0.1", "2.5E-2", "0", ".07"};
  const std::vector<std::string> intercepts{"-100", "10.0", "7", "0", "100", "-3.25"};
  Filled(150.5, slopes, intercepts).WriteFile(path_.string());

  EVQFileReader back;
  back.ReadFile(path_.string(), kRows);
  EXPECT_EQ(back.CE_Slopes(), slopes);
  EXPECT_EQ(back.CE_Intercepts(), intercepts);
  EXPECT_EQ(back.MaxAllowedCE(), 150.5);
  EXPECT_NE(ReadFileText(path_).find(InUserLocale("\r\nMaximum CE\t150.5\r\n")), std::string::npos);
}

TEST_F(EvqFileTest, RowsAreReadByPositionNotByLabel) {
  std::string text = kDefaultFile;
  // Other labels, same positions: still read, as the acquisition software does.
  text.replace(text.find("Unknown"), 7, "whatever");
  text.replace(text.find("Maximum CE"), 10, "Max");
  text.replace(text.find("2\t0.05"), 6, "2\t0.33");
  WriteBytes(path_, text);

  EVQFileReader reader;
  reader.ReadFile(path_.string(), kRows);
  EXPECT_EQ(reader.CE_Slopes()[2], "0.33");
  EXPECT_EQ(reader.MaxAllowedCE(), 80.0);
}

TEST_F(EvqFileTest, AnyFaultyFileGivesNoValuesAtAll) {
  const std::string good = kDefaultFile;
  std::string inserted_line = good;
  inserted_line.insert(good.find("Charge"), "\r\n");  // the note in line 3 warns against this
  std::string short_row = good;
  short_row.replace(short_row.find("3\t0.05\t10"), 9, "3\t0.05");
  std::string bad_maximum = good;
  bad_maximum.replace(bad_maximum.find("\t80"), 3, "\teighty");
  std::string lf_only;
  for (char c : good) {
    if (c != '\r') lf_only += c;
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"a line inserted before the table", inserted_line},
      {"a row without intercept", short_row},
      {"a maximum that is no number", bad_maximum},
      {"cut after the table", good.substr(0, good.find("\r\n\r\nMaximum") + 2)},
      {"lines ended by LF alone", lf_only},
  };
  for (const auto& c : cases) {
    WriteBytes(path_, c.text);
    EVQFileReader reader;
    reader.SetDefaults(kRows);
    reader.SetMaxAllowedCE(42.0);
    EXPECT_THROW(reader.ReadFile(path_.string(), kRows), Error) << c.name;
    // A failed read changes nothing, so the caller's defaults stand.
    EXPECT_EQ(reader.MaxAllowedCE(), 42.0) << c.name;
    EXPECT_EQ(reader.CE_Slopes(), std::vector<std::string>(kRows, InUserLocale("0.05"))) << c.name;
  }
  EVQFileReader reader;
  EXPECT_THROW(reader.ReadFile((folder_ / "none.txt").string(), kRows), Error);
}

TEST_F(EvqFileTest, AFailedSaveLeavesTheOldFileWhole) {
  WriteBytes(path_, kDefaultFile);
  const std::vector<std::string> rows(kRows, "0.1");

  // Text the file's code page cannot hold is refused before anything is written.
  std::vector<std::string> not_encodable = rows;
  not_encodable[3] = "0.1\u2713";
  EXPECT_THROW(Filled(90, not_encodable, rows).WriteFile(path_.string()), Error);
  EXPECT_EQ(ReadFileText(path_), kDefaultFile);

  // A file the user made read-only is not replaced behind their back; the message
  // names the file and why.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read);
  try {
    Filled(90, rows, rows).WriteFile(path_.string());
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), 75);
    EXPECT_EQ(error.description(),
              "Path/File access error: '" + path_.string() + "' cannot be written (the file is read-only).");
  }
  EXPECT_EQ(ReadFileText(path_), kDefaultFile);
  fs::permissions(path_, fs::perms::owner_all);

  // The disk fills up half-way through the write (a file-size limit stands in for
  // the full disk): the system's cause is named and the old file stays whole.
  {
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string description;
    try {
      Filled(90, rows, rows).WriteFile(path_.string());
    } catch (const Error& error) {
      description = error.description();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_EQ(description, "Path/File access error: '" + path_.string() + "' cannot be written (" +
                               std::strerror(EFBIG) + ").");
  }
  EXPECT_EQ(ReadFileText(path_), kDefaultFile);

  // A folder that cannot exist: a file is in its way.
  WriteBytes(folder_ / "blocker", "x");
  try {
    Filled(90, rows, rows).WriteFile((folder_ / "blocker" / "Preferences" / "CeRampEditor.txt").string());
    ADD_FAILURE() << "wrote below a file";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), 76);
    EXPECT_EQ(error.description(), "Path not found: the folder '" + (folder_ / "blocker").string() + "' does not exist.");
  }

  // Nothing but the ramp file and the blocker is left in the folder: no temporary files.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 2);
}

TEST_F(EvqFileTest, SaveCreatesAMissingPreferencesFolderButNoInstallation) {
  EVQFileReader reader;
  reader.SetDefaults(kRows);
  // An install folder that does not exist is a wrong install path: creating it would
  // report success for a file the acquisition software never reads.
  const fs::path nowhere = folder_ / "Nowhere" / "Preferences" / "CeRampEditor.txt";
  try {
    reader.WriteFile(nowhere.string());
    ADD_FAILURE() << "created a whole installation";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), 76);
    EXPECT_EQ(error.description(), "Path not found: the folder '" + (folder_ / "Nowhere").string() + "' does not exist.");
  }
  EXPECT_FALSE(fs::exists(folder_ / "Nowhere"));

  fs::create_directories(folder_ / "Acquisition");
  const fs::path nested = folder_ / "Acquisition" / "Preferences" / "CeRampEditor.txt";
  reader.WriteFile(nested.string());
  EXPECT_EQ(ReadFileText(nested), InUserLocale(kDefaultFile));

  // A replaced file keeps the permissions it had.
  fs::permissions(nested, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  reader.SetMaxAllowedCE(100);
  reader.WriteFile(nested.string());
  EXPECT_EQ(fs::status(nested).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace velmora::cerampeditor
