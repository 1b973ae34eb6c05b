// Profile (INI) files: the private-profile reading and writing rules.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "profile_file.h"
#include "test_support.h"
#include "velmora/framework/settings.h"
#include "velmora/host/platform/scoped_home.h"

namespace velmora::host {
namespace {

// One lookup: `content` is the whole file text, and the value found for `key` in `section` must
// equal `expected`.
struct ReadCase {
  const char* name;
  const char* content;
  const char* section;
  const char* key;
  const char* expected;  // null: missing
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValue) {
  const ReadCase& c = GetParam();
  const auto value = FindProfileValue(c.content, c.section, c.key);
  // The streamed message is only built when the expectation fails, that is when a value was found,
  // so the dereference shows the unexpected value.
  if (c.expected == nullptr) {
    EXPECT_FALSE(value.has_value()) << *value;
  } else {
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.expected);
  }
}

// Names match without regard to case, blanks around names and values are dropped, and one matching
// pair of quotes is removed. In FirstMatchWins, k=1 in the first [S] wins over K=2 and over the
// later [s]. In LaterSameSection, k is found only in the second [s]. Lines that are not headers or
// key=value, and lines starting with ';', are skipped, and an unclosed header still opens its
// section.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"Plain", "[Element Table]\r\nC=12.000\r\n", "Element Table", "C", "12.000"},
        ReadCase{"CaseInsensitive", "[Element Table]\r\nFe=55.93\r\n", "element TABLE", "FE", "55.93"},
        ReadCase{"BlanksIgnored", "  [ Sec ]  \r\n  key  =  a value  \r\n", "Sec", "key", "a value"},
        ReadCase{"QuotesRemoved", "[S]\r\nk=\"quoted text\"\r\n", "S", "k", "quoted text"},
        ReadCase{"SingleQuotesRemoved", "[S]\r\nk='x'\r\n", "S", "k", "x"},
        ReadCase{"UnbalancedQuotesKept", "[S]\r\nk=\"x\r\n", "S", "k", "\"x"},
        ReadCase{"EqualsInValue", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
        ReadCase{"FirstMatchWins", "[S]\r\nk=1\r\nK=2\r\n[s]\r\nk=3\r\n", "S", "k", "1"},
        ReadCase{"LaterSameSection", "[A]\r\nx=1\r\n[S]\r\ny=1\r\n[s]\r\nk=3\r\n", "S", "k", "3"},
        ReadCase{"OtherSection", "[A]\r\nk=1\r\n[B]\r\n", "B", "k", nullptr},
        ReadCase{"KeyBeforeAnySection", "k=1\r\n[S]\r\n", "S", "k", nullptr},
        ReadCase{"MissingKey", "[S]\r\nother=1\r\n", "S", "k", nullptr},
        ReadCase{"EmptyValue", "[S]\r\nk=\r\n", "S", "k", ""},
        ReadCase{"LineFeedsOnly", "[S]\nk=v\n", "S", "k", "v"},
        ReadCase{"NotIniAtAll", "\x01garbage line\r\n[S]\r\nno equals here\r\n;k=comment\r\nk=found\r\n[broken\r\nk=2",
                 "S", "k", "found"},
        ReadCase{"UnclosedSectionHeader", "[broken\r\nk=2\r\n", "broken", "k", "2"},
        ReadCase{"Windows1252", "[S]\r\nname=caf\xe9 \x80\r\n", "S", "name", "caf\xc3\xa9 \xe2\x82\xac"}),
    [](const auto& info) { return std::string(info.param.name); });

// `before` is the text handed to SetProfileValue, and `after` is the exact text expected once
// `key` in `section` is set to `value`.
struct WriteCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyTheKey) {
  const WriteCase& c = GetParam();
  std::string content = c.before;
  ASSERT_TRUE(SetProfileValue(content, c.section, c.key, c.value));
  EXPECT_EQ(content, c.after);
}

// A replaced line is rewritten as key=value with the caller's spelling of the key. A new key goes
// after the section's last entry, ahead of blank lines. A new section goes at the end, a missing
// final line end is added first, and the file's line-end style is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"NewFile", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
        WriteCase{"ReplaceKeepsOtherLines", "; note\r\n[S]\r\na=1\r\nK = old\r\nb=2\r\n", "s", "k", "new",
                  "; note\r\n[S]\r\na=1\r\nk=new\r\nb=2\r\n"},
        WriteCase{"AddToSection", "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n", "S", "k", "v",
                  "[S]\r\na=1\r\nk=v\r\n\r\n[T]\r\nb=2\r\n"},
        WriteCase{"AddSection", "[S]\r\na=1\r\n", "T", "k", "v", "[S]\r\na=1\r\n[T]\r\nk=v\r\n"},
        WriteCase{"NoFinalLineEnd", "[S]\r\na=1", "S", "k", "v", "[S]\r\na=1\r\nk=v\r\n"},
        WriteCase{"KeepsLineFeedStyle", "[S]\na=1\n", "S", "k", "v", "[S]\na=1\nk=v\n"},
        WriteCase{"KeepsGarbage", "garbage\r\n[S]\r\n???\r\n", "S", "k", "v", "garbage\r\n[S]\r\n???\r\nk=v\r\n"},
        WriteCase{"Windows1252", "", "S", "k", "caf\xc3\xa9", "[S]\r\nk=caf\xe9\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each refused call leaves `content` as it was, which the last check proves after three failures:
// a line break, a character Windows-1252 lacks, and an empty key name.
TEST(ProfileWriteRefuses, TextTheFileCannotHold) {
  std::string content = "[S]\r\n";
  EXPECT_FALSE(SetProfileValue(content, "S", "k", "two\r\nlines"));
  EXPECT_FALSE(SetProfileValue(content, "S", "k", "\xe2\x98\x83"));  // no such character in Windows-1252
  EXPECT_FALSE(SetProfileValue(content, "S", "", "v"));
  EXPECT_EQ(content, "[S]\r\n");
}

class ProfileFiles : public ::testing::Test {
 protected:
  ScopedVelmoraHome home_;
};

TEST_F(ProfileFiles, ReadsThroughA255CharacterBuffer) {
  const std::string ini = home_.path() + "/long.ini";
  WriteProfileString(ini, "S", "k254", std::string(254, 'x'));
  WriteProfileString(ini, "S", "k300", std::string(299, 'y') + "\xc3\xa9");
  EXPECT_EQ(ReadProfileString(ini, "S", "k254"), std::string(254, 'x'));
  // The public reader returns at most 254 characters: the 254 x's fit whole, while k300 is cut to
  // its first 254 characters.
  EXPECT_EQ(ReadProfileString(ini, "S", "k300"), std::string(254, 'y'));
  // The service returns the full value in UTF-8: 299 bytes plus the two-byte sequence make 301.
  EXPECT_EQ(CurrentSettingsService().ReadProfileString(ini, "S", "k300")->size(), 301u)
      << "the host's own readers see the whole value";
}

TEST_F(ProfileFiles, MissingFileSectionOrKeyIsEmpty) {
  const std::string ini = home_.path() + "/p.ini";
  EXPECT_EQ(ReadProfileString(ini, "S", "k"), "");
  WriteProfileString(ini, "S", "k", "v");
  EXPECT_EQ(ReadProfileString(ini, "S", "missing"), "");
  EXPECT_EQ(ReadProfileString(ini, "Missing", "k"), "");
  EXPECT_EQ(ReadProfileString(home_.path(), "S", "k"), "") << "a folder is no profile file";
}

TEST_F(ProfileFiles, SystemPathsAndBareNamesResolveUnderTheHome) {
  WriteProfileString("D:\\Tool.ini", "S", "k", "drive");
  // A drive letter maps to a drive_<letter> folder under the home, and a bare name and a path
  // under C:\Windows name the same file.
  EXPECT_EQ(testing::ReadAll(home_.path() + "/drive_d/Tool.ini"), "[S]\r\nk=drive\r\n");
  WriteProfileString("tool.ini", "S", "k", "bare");
  EXPECT_EQ(ReadProfileString("C:\\Windows\\tool.ini", "S", "k"), "bare");
  // A folder below a drive root is the user's to make.
  WriteProfileString("D:\\Missing\\Tool.ini", "S", "k", "lost");
  // D:\Missing does not exist and is not created, so the write is dropped and the read finds
  // nothing.
  EXPECT_EQ(ReadProfileString("D:\\Missing\\Tool.ini", "S", "k"), "");
}

TEST_F(ProfileFiles, ReadOnlyFileIsLeftAlone) {
  const std::string ini = home_.path() + "/ro.ini";
  WriteProfileString(ini, "S", "k", "1");
  ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
  // The write to the read-only file is dropped without an error, and the stored 1 stays.
  WriteProfileString(ini, "S", "k", "2");
  EXPECT_EQ(ReadProfileString(ini, "S", "k"), "1");
}

}  // namespace
}  // namespace velmora::host
