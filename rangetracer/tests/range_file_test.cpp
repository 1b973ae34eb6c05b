// The range file on its own: what is written reads back byte for byte, and every
// file that is not a range table is refused with the file and line at fault while
// the ranges already held stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "com_utils.h"
#include "example_ranges.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::rangetracer {
namespace {

namespace fs = std::filesystem;
using host::testing::ReadFileText;
using velmora::testing::InUserLocale;

const std::string kHeader =
    "This is the Extracted Ion Chromatograms text file.\r\n(The first three lines are ignored.)\r\n\r\n"
    " Nmb \tStart\tStop\r\n";


// ComUtils keeps its ranges in static lists that every test shares. SetUp therefore puts the
// single range 100 to 200 there before each test, and the refusal tests check that exactly this
// range is still there afterwards.
class RangeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComUtils::startMassList = {"100"};
    ComUtils::stopMassList = {"200"};
  }

  // Writes in binary mode so that \r\n and every other byte reach the file exactly as given, under
  // this test's own home.
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = fs::path(home_.path()) / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  host::ScopedVelmoraHome home_;
};

// The example, in the user's separator, must give ten ranges and be written back to exactly the
// same bytes, so reading keeps each number's text rather than a converted value.
TEST_F(RangeFileTest, TheExampleReadsAndWritesBackByteForByte) {
  const fs::path example = ExampleRangesInUserLocale(home_.path());
  ComUtils::ReadRangeFile(example.string());
  ASSERT_EQ(ComUtils::RangeListSize(), 10);
  // Kept as written, trailing zero included.
  EXPECT_EQ(ComUtils::startMassList[1], InUserLocale("353.2430"));
  EXPECT_EQ(ComUtils::stopMassList[9], InUserLocale("613.2880"));
  const fs::path copy = fs::path(home_.path()) / "copy.xls";  // an .xls name gets the same text
  ComUtils::WriteRangeFile(copy.string());
  // WriteRangeFile leaves rangeCount at the number of ranges it wrote.
  EXPECT_EQ(ComUtils::rangeCount, 10);
  EXPECT_EQ(ReadFileText(copy), ReadFileText(example));
}

// A single mass is written with its start repeated as the stop. Each range line ends in a tab
// before \r\n, and the count line has a blank on either side of the number.
TEST_F(RangeFileTest, SingleMassesAndTheWholeLayout) {
  ComUtils::startMassList = {InUserLocale("195.08"), InUserLocale("301.5")};
  ComUtils::stopMassList = {InUserLocale("195.08"), "302"};
  const fs::path path = fs::path(home_.path()) / "two.txt";
  ComUtils::WriteRangeFile(path.string());
  EXPECT_EQ(ReadFileText(path), kHeader + InUserLocale(" 2 \r\n1\t195.08\t195.08\t\r\n2\t301.5\t302\t\r\n"));

  // Tables written by earlier versions carry a single mass with the stop 0.
  ComUtils::ReadRangeFile(Write("zero.txt", kHeader + InUserLocale(" 1 \r\n1\t195.08\t0\t\r\n")).string());
  EXPECT_EQ(ComUtils::startMassList, std::vector<std::string>{InUserLocale("195.08")});
  // A stop of 0 is kept as the text "0"; reading does not replace it with the start.
  EXPECT_EQ(ComUtils::stopMassList, std::vector<std::string>{"0"});

  // An empty table: a count of 0 and nothing else.
  ComUtils::startMassList.clear();
  ComUtils::stopMassList.clear();
  ComUtils::WriteRangeFile(path.string());
  // Unlike a file that ends after the header, a count of 0 is a complete table and reads back as
  // no ranges, without an error.
  EXPECT_EQ(ReadFileText(path), kHeader + " 0 \r\n");
  ComUtils::ReadRangeFile(path.string());
  EXPECT_EQ(ComUtils::RangeListSize(), 0);
}

// Reading stops after the announced number of range lines, so the junk lines after them are never
// checked, although each of them would be refused.
TEST_F(RangeFileTest, LinesAfterTheAnnouncedRangesAreNotRead) {
  // 10 MB after two announced ranges: only the announced ones count.
  std::string text = kHeader + " 2 \r\n1\t100\t101\t\r\n2\t200\t201\t\r\n";
  const std::string junk = "3\tnot\ta range at all\r\n";
  while (text.size() < 10u * 1024 * 1024) text += junk;
  ComUtils::ReadRangeFile(Write("long.txt", text).string());
  EXPECT_EQ(ComUtils::startMassList, (std::vector<std::string>{"100", "200"}));
  EXPECT_EQ(ComUtils::stopMassList, (std::vector<std::string>{"101", "201"}));
}

TEST_F(RangeFileTest, FilesThatAreNoRangeTableAreRefusedAndTheRangesKept) {
  // A fixed prefix followed by 4096 bytes from the formula below. Since 37 is odd, every run of
  // 256 of them takes each byte value once, zero included, which gives the check for '\0' in the
  // message something to catch.
  std::string binary = "\x7F" "ELF\x02\x01\x01";
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37 + 11) % 256);
  std::string ten_megabytes = kHeader + " 3 \r\n";
  while (ten_megabytes.size() < 10u * 1024 * 1024) ten_megabytes += "1\t100\r\n";  // no stop field
  std::string too_many = kHeader + " 1001 \r\n";
  for (int i = 1; i <= 1001; ++i) too_many += std::to_string(i) + "\t100\t101\t\r\n";

  // separator is the decimal separator in force while the case is read. where is the ", line N"
  // part after the path, and is empty when the fault belongs to no single line, as with an empty
  // file or fewer ranges than announced.
  const struct {
    const char* name;
    std::string bytes;
    char separator;
    const char* where;   // after the file name
    const char* why;
  } cases[] = {
      {"empty", "", '.', "", "The file could not be read."},
      {"binary", binary, '.', "", "before the number of ranges in line 5"},
      {"ten megabytes without stops", ten_megabytes, '.', ", line 6", "a range line holds the range number"},
      {"comma under a dot locale", kHeader + " 1 \r\n1\t195,08\t195,09\t\r\n", '.', ", line 6",
       "the start mass \"195,08\" is not a number (the decimal separator here is \".\")"},
      {"dot under a comma locale", kHeader + " 1 \r\n1\t195.08\t195.09\t\r\n", ',', ", line 6",
       "the start mass \"195.08\" is not a number (the decimal separator here is \",\")"},
      {"start above stop", kHeader + " 2 \r\n1\t100\t101\t\r\n2\t300\t200\t\r\n", '.', ", line 7",
       "the start mass 300 lies above the stop mass 200"},
      {"stop not a number", kHeader + " 1 \r\n1\t100\tabc\t\r\n", '.', ", line 6", "the stop mass \"abc\" is not a number"},
      {"no start", kHeader + " 1 \r\n1\t\t101\t\r\n", '.', ", line 6", "there is no start mass"},
      {"more ranges than a table holds", too_many, '.', ", line 5", "a table holds at most 1000"},
      {"fewer ranges than announced", kHeader + " 3 \r\n1\t100\t101\t\r\n", '.', "",
       "line 5 announces 3 ranges, but the file holds only 1"},
      {"count not a number", kHeader + " ten \r\n", '.', ", line 5", "\" ten \" is not the number of ranges"},
      {"negative count", kHeader + " -1 \r\n", '.', ", line 5", "is not the number of ranges"},
      {"header only", kHeader, '.', "", "the file ends at line 4"},
  };
  for (const auto& c : cases) {
    // Each case reads under its own separator, so the comma and dot cases show that the reader
    // accepts only the separator in force.
    const ScopedDecimalSeparator separator(c.separator);
    // Every case overwrites the same bad.txt, so the path in the message is the same each time.
    const fs::path path = Write("bad.txt", c.bytes);
    try {
      ComUtils::ReadRangeFile(path.string());
      ADD_FAILURE() << c.name << ": read";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kWrongDataFile) << c.name;
      const std::string start = std::string(kWrongDataFileText) + "\r\n\r\n" + path.string() + c.where + ": ";
      EXPECT_EQ(e.description().substr(0, start.size()), start) << c.name << ": " << e.description();
      EXPECT_NE(e.description().find(c.why), std::string::npos) << c.name << ": " << e.description();
      // A binary file's bytes are not shown as they are.
      EXPECT_EQ(e.description().find('\0'), std::string::npos) << c.name;
    }
    // Checked after every case, whether it threw or not.
    EXPECT_EQ(ComUtils::startMassList, std::vector<std::string>{"100"}) << c.name;
    EXPECT_EQ(ComUtils::stopMassList, std::vector<std::string>{"200"}) << c.name;
  }

  // A missing file gets the same error number, with the name followed by "File not found."
  try {
    ComUtils::ReadRangeFile((fs::path(home_.path()) / "missing.txt").string());
    ADD_FAILURE() << "missing file read";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kWrongDataFile);
    EXPECT_NE(e.description().find("missing.txt: File not found."), std::string::npos) << e.description();
  }
}

TEST_F(RangeFileTest, WhatCouldNotBeReadBackIsNotWritten) {
  const fs::path path = Write("kept.txt", "the previous content");
  // The third stop has the letter O in place of a zero, so it looks like a number but is refused.
  const struct {
    std::vector<std::string> starts;
    std::vector<std::string> stops;
    const char* message;
  } cases[] = {
      {{"100", "abc"}, {"101", "abc"}, "Range 2: the start mass \"abc\" is not a number."},
      {{"300"}, {"200"}, "Range 1: the start mass 300 lies above the stop mass 200."},
      {{"100"}, {"1O1"}, "Range 1: the stop mass \"1O1\" is not a number."},
  };
  for (const auto& c : cases) {
    ComUtils::startMassList = c.starts;
    ComUtils::stopMassList = c.stops;
    try {
      ComUtils::WriteRangeFile(path.string());
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      // The description is exactly "Range N: ", the reason and a full stop, where N is the range's
      // 1-based position; no file name is included.
      EXPECT_EQ(e.description(), c.message);
    }
    // A refused table leaves the file that was already there with its earlier content.
    EXPECT_EQ(ReadFileText(path), "the previous content") << c.message;
  }
  // No name, nothing written and no failure.
  ComUtils::WriteRangeFile("");
}

// Under a comma separator the file keeps the numbers with commas under the same header, and reads
// back to the same text.
TEST_F(RangeFileTest, ACommaLocaleReadsAndWritesItsOwnNumbers) {
  const ScopedDecimalSeparator comma(',');
  ComUtils::startMassList = {"195,08"};
  ComUtils::stopMassList = {"195,09"};
  const fs::path path = fs::path(home_.path()) / "comma.txt";
  ComUtils::WriteRangeFile(path.string());
  EXPECT_EQ(ReadFileText(path), kHeader + " 1 \r\n1\t195,08\t195,09\t\r\n");
  ComUtils::startMassList.clear();
  ComUtils::stopMassList.clear();
  ComUtils::ReadRangeFile(path.string());
  EXPECT_EQ(ComUtils::startMassList, std::vector<std::string>{"195,08"});
}

}  // namespace
}  // namespace velmora::rangetracer
