// Reading lines and fields: line ends, delimiters, the two reader forms and their
// different failures, and Windows-1252 files.

#include "velmora/framework/text_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/testing/error_capture.h"

namespace velmora {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// Calls ReadNextLine until MoreLines turns false, so each element is one line split into its
// fields.
Lines ReadAllLines(TextFileReader& reader) {
  Lines lines;
  while (reader.MoreLines()) lines.push_back(reader.ReadNextLine());
  return lines;
}

// The name becomes the suffix of the instantiated test's name through the lambda at the end of the
// instantiation.
struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> extraDelimiters;
  Lines expected;
};

class TextFileReaderSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TextFileReaderSplit, LinesAndFields) {
  const SplitCase& c = GetParam();
  TextFileReader reader;
  // Passing false adds the delimiter beside the default tab; FullFormFailures shows that true
  // replaces the whole list instead.
  for (const auto& delimiter : c.extraDelimiters) reader.Delim(false, delimiter);
  reader.SetText(c.text);
  EXPECT_EQ(ReadAllLines(reader), c.expected);
}

// Only CR LF ends a line, so a lone CR or LF stays inside a field. A trailing delimiter adds no
// field, but a leading one adds an empty field; for example, "\t" alone yields one empty field.
// When several delimiters could match, the earliest in the text splits first.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileReaderSplit,
    ::testing::Values(
        SplitCase{"FinalLineEndAddsNoLine", "a\r\nb\r\n", {}, {{"a"}, {"b"}}},
        SplitCase{"NoFinalLineEnd", "a\r\nb", {}, {{"a"}, {"b"}}},
        SplitCase{"TwoLineEndsGiveAnEmptyLine", "a\r\n\r\nb", {}, {{"a"}, {""}, {"b"}}},
        SplitCase{"AdjacentTabsGiveAnEmptyField", "a\t\tb", {}, {{"a", "", "b"}}},
        SplitCase{"FinalTabGivesNoField", "a\tb\t", {}, {{"a", "b"}}},
        SplitCase{"LeadingTabGivesAnEmptyField", "\ta", {}, {{"", "a"}}},
        SplitCase{"OnlyATab", "\t", {}, {{""}}},
        SplitCase{"TabAndComma", "x,y\tz", {","}, {{"x", "y", "z"}}},
        SplitCase{"EarliestDelimiterWins", "a,b\tc,d", {","}, {{"a", "b", "c", "d"}}},
        SplitCase{"LoneLineFeedStaysInField", "a\nb\tc\r\nd", {}, {{"a\nb", "c"}, {"d"}}},
        SplitCase{"LoneCarriageReturnStaysInField", "a\rb", {}, {{"a\rb"}}},
        SplitCase{"LongDelimiterSkipsOneCharacter", "a, b", {", "}, {{"a", " b"}}},
        SplitCase{"NonAsciiDelimiter", "1\xc2\xa7" "2", {"\xc2\xa7"}, {{"1", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

using velmora::testing::ErrorText;

TEST(TextFileReader, FullFormFailures) {
  TextFileReader reader;
  // An empty text raises 44 and leaves no lines; reading anyway still returns a single empty field
  // instead of throwing.
  EXPECT_EQ(ErrorText([&] { reader.SetText(""); }), "44: The text not be read.");
  EXPECT_FALSE(reader.MoreLines());
  EXPECT_EQ(reader.ReadNextLine(), std::vector<std::string>{""});

  // A delimiter containing CR or LF raises 343, and the list stays tab only, as the next split
  // shows.
  EXPECT_EQ(ErrorText([&] { reader.Delim(true, ",\r\n"); }), "343: The delimiter contains invalid characters.");
  reader.SetText("a\tb,c");
  EXPECT_EQ(reader.ReadNextLine(), (std::vector<std::string>{"a", "b,c"})) << "the list was left unchanged";

  reader.SetText("a,b\r\nc,d\r\ne");
  reader.Delim(true, ",");
  EXPECT_EQ(reader.ReadNextLine(), (std::vector<std::string>{"a", "b"}));
  // The current line has already been split by the comma, so "c,d" is split by tab alone and stays
  // one field.
  reader.Delim(true, "\t");  // takes effect at the next line
  EXPECT_EQ(reader.ReadNextLine(), (std::vector<std::string>{"c,d"}));
  EXPECT_EQ(reader.ReadNextLine(), (std::vector<std::string>{"e"}));
  EXPECT_FALSE(reader.MoreLines());
  // Past the end: one empty field, and the reader stays where it is.
  EXPECT_EQ(reader.ReadNextLine(), std::vector<std::string>{""});
  EXPECT_FALSE(reader.MoreLines());
  // Loading again rewinds; the delimiters survive.
  reader.SetText("x\ty");
  EXPECT_EQ(reader.ReadNextLine(), (std::vector<std::string>{"x", "y"}));
}

// Each test gets its own folder, named by process id and test name, so tests and parallel runs
// never share files.
class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = (std::filesystem::temp_directory_path() /
               ("velmora-reader-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // Owner permissions are restored before removal so remove_all can enter and delete the folder
    // even if a test narrowed them.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(folder_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    // Binary mode writes the bytes unchanged, CR LF included; the temporary stream closes at the
    // end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string folder_;
};

TEST_F(TextFiles, Windows1252IsDecodedAndUtf8WithAMarkIsKept) {
  TextFileReader reader;
  // The expected lines show each high byte of the file coming back as a multi-byte UTF-8 sequence,
  // while CR LF still ends the line.
  reader.SetFile(Write("cp.txt", "Caf\xe9\t\xb5g\r\n\x80"));
  EXPECT_EQ(ReadAllLines(reader), (Lines{{"Caf\xc3\xa9", "\xc2\xb5g"}, {"\xe2\x82\xac"}}));
  // A file that begins with the UTF-8 mark is taken as UTF-8: the mark is dropped and the
  // remaining bytes are kept as they are.
  reader.SetFile(Write("utf8.txt", "\xef\xbb\xbf" "Caf\xc3\xa9"));
  EXPECT_EQ(ReadAllLines(reader), (Lines{{"Caf\xc3\xa9"}}));
}

TEST_F(TextFiles, OpenFailuresAndEmptyFiles) {
  const std::string empty = Write("empty.txt", "");
  TextFileReader full;
  EXPECT_EQ(ErrorText([&] { full.SetFile(empty); }), "44: The file could not be read.");
  EXPECT_EQ(ErrorText([&] { full.SetFile(folder_ + "/missing.txt"); }), "53: File not found");
  // Here empty.txt is a file, so a path below it reports 76 rather than 53.
  EXPECT_EQ(ErrorText([&] { full.SetFile(folder_ + "/empty.txt/below"); }), "76: Path not found");
  EXPECT_EQ(ErrorText([&] { full.SetFile(folder_); }), "75: Path/File access error");

  TabTextFileReader refusing;
  EXPECT_EQ(ErrorText([&] { refusing.SetFile(empty); }), "44: The file could not be read.");
  // kAllow accepts only an empty file; a missing file still raises 53.
  TabTextFileReader allowing(TabTextFileReader::EmptyFile::kAllow);
  allowing.SetFile(empty);
  EXPECT_FALSE(allowing.MoreLines());
  EXPECT_EQ(ErrorText([&] { allowing.SetFile(folder_ + "/missing.txt"); }), "53: File not found");
}

TEST_F(TextFiles, ReducedFormReadsTabsOnlyAndFailsPastTheEnd) {
  TabTextFileReader reader;
  // Only tab splits in this form, so "0.05,1" stays one field, and the trailing tab on the header
  // adds no field.
  reader.SetFile(Write("t.txt", "Charge\tSlope\tIntercept\t\r\nUnknown\t0.05,1\t10\r\n"));
  EXPECT_EQ(reader.ReadNextLine(), (std::vector<std::string>{"Charge", "Slope", "Intercept"}));
  EXPECT_EQ(reader.ReadNextLine(), (std::vector<std::string>{"Unknown", "0.05,1", "10"}));
  EXPECT_FALSE(reader.MoreLines());
  // Past the end this form raises 1, where the full form returns one empty field.
  EXPECT_EQ(ErrorText([&] { reader.ReadNextLine(); }), "1: There are no more lines in the text file.");
}

TEST_F(TextFiles, SystemPathsResolveUnderTheHome) {
  const char* previous = std::getenv("VELMORA_HOME");
  // The value is copied because setenv may change the environment storage that the returned
  // pointer refers to.
  const std::string saved = previous ? previous : "";
  ::setenv("VELMORA_HOME", folder_.c_str(), 1);
  std::filesystem::create_directories(folder_ + "/drive_c/Data");
  Write("drive_c/Data/list.txt", "1\t2");
  TextFileReader reader;
  // With the home set to the test folder, "C:\Data\list.txt" resolves to
  // <home>/drive_c/Data/list.txt, the file written just above.
  reader.SetFile("C:\\Data\\list.txt");
  EXPECT_EQ(reader.ReadNextLine(), (std::vector<std::string>{"1", "2"}));
  if (previous) {
    ::setenv("VELMORA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("VELMORA_HOME");
  }
}

}  // namespace
}  // namespace velmora
