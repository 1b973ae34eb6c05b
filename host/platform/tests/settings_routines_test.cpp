// CRegistry and the settings routines on the host's registry store.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/registry.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/testing/error_capture.h"
#include "velmora/host/platform/scoped_home.h"

namespace velmora::host {
namespace {

// Subkey under HKEY_LOCAL_MACHINE shared by most tests; each doubled backslash is one separator.
constexpr const char* kKey = "SOFTWARE\\Norvane\\Velmora\\Test";

// Fixture for every test below, WriteThenRead included; home_ lives for the whole test, and
// profile files go under its path().
class SettingsRoutines : public ::testing::Test {
 protected:
  ScopedVelmoraHome home_;
};

using velmora::testing::ErrorText;

TEST_F(SettingsRoutines, CRegistryReadsWhatItWrote) {
  CRegistry registry;
  // Before Init the object has no key, so this is false rather than an error.
  EXPECT_FALSE(registry.RegKeyExists());
  // A false third argument creates the key when it is missing.
  registry.Init(CRegistry::RootKeyLocalMachine, kKey, false);
  EXPECT_TRUE(registry.RegKeyExists()) << "Init creates the missing key";
  registry.SetRegistryString("Empty", "");
  registry.SetRegistryString("Text", "C:\\Program Files\\Velmora");
  registry.SetRegistryLong("Count", -5);

  EXPECT_EQ(registry.GetRegistryString("Empty", "default"), "") << "an empty string is not a missing one";
  EXPECT_EQ(registry.GetRegistryString("Missing", "default"), "default");
  // The name differs from "Text" only in case, so value names are matched case-insensitively.
  EXPECT_EQ(registry.GetRegistryString("text", "default"), "C:\\Program Files\\Velmora");
  EXPECT_EQ(registry.GetRegistryLong("Count", 0), -5);
  EXPECT_EQ(registry.GetRegistryLong("Missing", 42), 42);
  // Values of the other type read as what they mean rather than as raw bytes.
  EXPECT_EQ(registry.GetRegistryString("Count", "default"), "-5");
  // "3" is stored as text, yet GetRegistryLong parses it; text that is not a number, such as
  // "Text" below, gives the default 1.
  registry.SetRegistryString("Version", "3");
  EXPECT_EQ(registry.GetRegistryLong("Version", 1), 3);
  EXPECT_EQ(registry.GetRegistryLong("Text", 1), 1);

  // Text must fit the 1024-character buffer together with its NUL.
  registry.SetRegistryString("Fits", std::string(1023, 'a'));
  // 1023 characters plus the NUL exactly fill 1024; one more character and the read gives the
  // default rather than a cut string.
  registry.SetRegistryString("TooLong", std::string(1024, 'a'));
  EXPECT_EQ(registry.GetRegistryString("Fits", "default").size(), 1023u);
  EXPECT_EQ(registry.GetRegistryString("TooLong", "default"), "default");

  // The free routine reads the same store without the object and gives the long as its decimal
  // text.
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, "Text"), "C:\\Program Files\\Velmora");
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, "Count"), "-5");
}

TEST_F(SettingsRoutines, CRegistryFailuresCarryTheirMessages) {
  CRegistry registry;
  // Each error text starts with its number; all four accessors give this one until an Init
  // succeeds.
  const std::string not_set = "1: Assertion failure in CRegistry: m_regKey was not set.";
  EXPECT_EQ(ErrorText([&] { registry.GetRegistryString("a", "b"); }), not_set);
  EXPECT_EQ(ErrorText([&] { registry.GetRegistryLong("a", 1); }), not_set);
  EXPECT_EQ(ErrorText([&] { registry.SetRegistryString("a", "b"); }), not_set);
  EXPECT_EQ(ErrorText([&] { registry.SetRegistryLong("a", 1); }), not_set);

  // With true a path that cannot be opened raises, and the message names the root.
  EXPECT_EQ(ErrorText([&] { registry.Init(CRegistry::RootKeyLocalMachine, "\\Bad", true); }),
            "1: Cannot open registry key HKEY_LOCAL_MACHINE -'\\Bad'.");
  // The two-argument Init names no root in its message.
  EXPECT_EQ(ErrorText([&] { registry.Init(true, "Bad\\\\Path"); }), "1: Cannot open registry key 'Bad\\\\Path'.");
  // An unknown root number is reported as HKEY_LOCAL_MACHINE.
  EXPECT_EQ(ErrorText([&] { registry.Init(7, kKey, true); }),
            std::string("1: Cannot open registry key HKEY_LOCAL_MACHINE -'") + kKey + "'.");

  registry.Init(CRegistry::RootKeyCurrentUser, "Software\\First", false);
  registry.SetRegistryLong("Where", 1);
  // A second Init closes the first key; a failed one leaves the object closed.
  registry.Init(CRegistry::RootKeyCurrentUser, "Software\\Second", true);
  // The value written under First is not seen; Second holds no value, so the default 0 comes back.
  EXPECT_EQ(registry.GetRegistryLong("Where", 0), 0);
  // The write fails with the "cannot set" text, not "not set", so this Init left the object usable
  // for reads.
  EXPECT_EQ(ErrorText([&] { registry.SetRegistryLong("Where", 2); }),
            "1: Error in CRegistry: cannot set registry long 'Where'.");
  // A failing Init raises Error and leaves the object as if never initialised: no key, and the
  // "not set" assertion again.
  EXPECT_THROW(registry.Init(CRegistry::RootKeyCurrentUser, "\\Bad", true), Error);
  EXPECT_FALSE(registry.RegKeyExists());
  EXPECT_EQ(ErrorText([&] { registry.GetRegistryLong("Where", 0); }), not_set);
}

// RootKeyClassesRoot is stored under SOFTWARE\Classes of the machine store; the empty value name
// is the key's default value.
TEST_F(SettingsRoutines, ClassesRootLivesInTheMachineStore) {
  CRegistry registry;
  registry.Init(CRegistry::RootKeyClassesRoot, "Velmora.Test", false);
  registry.SetRegistryString("", "class");
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Velmora.Test", ""), "class");
}

// One write-then-read case; name becomes the test's suffix and type is a reg:: constant.
struct RegistryCase {
  const char* name;
  const char* subKey;
  const char* valueName;
  const char* value;
  int32_t type;
  const char* read;  // what ReadRegistryValue gives afterwards
};

class WriteThenRead : public SettingsRoutines, public ::testing::WithParamInterface<RegistryCase> {};

// WriteRegistryValue writes through, and ReadRegistryValue and GetSettingValue with no file name
// must agree on the result.
TEST_P(WriteThenRead, Registry) {
  const RegistryCase& c = GetParam();
  CRegistry registry;
  registry.Init(CRegistry::RootKeyLocalMachine, kKey, false);  // the key exists; its siblings do not
  WriteRegistryValue(HKEY_LOCAL_MACHINE, c.subKey, c.valueName, c.value, c.type);
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, c.subKey, c.valueName), c.read);
  EXPECT_EQ(GetSettingValue("", HKEY_LOCAL_MACHINE, c.subKey, c.valueName), c.read);
}

// Text that is not a number, a type that is neither string nor DWORD, and a missing key all read
// as empty: the write stores nothing and never creates the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteThenRead,
    ::testing::Values(RegistryCase{"DwordOne", kKey, "On", "1", reg::kDword, "1"},
                      RegistryCase{"DwordZero", kKey, "Off", "0", reg::kDword, "0"},
                      RegistryCase{"DwordNegative", kKey, "Neg", "-1", reg::kDword, "-1"},
                      RegistryCase{"String", kKey, "S", "some text", reg::kSz, "some text"},
                      RegistryCase{"EmptyString", kKey, "E", "", reg::kSz, ""},
                      RegistryCase{"NotANumber", kKey, "N", "abc", reg::kDword, ""},
                      RegistryCase{"OtherType", kKey, "B", "1", reg::kBinary, ""},
                      RegistryCase{"MissingKeyNotCreated", "SOFTWARE\\Norvane\\Missing", "On", "1", reg::kDword, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsRoutines, WriteRegistryValueStoresZeroAsADword) {
  CRegistry registry;
  registry.Init(CRegistry::RootKeyLocalMachine, kKey, false);
  WriteRegistryValue(HKEY_LOCAL_MACHINE, kKey, "Zero", "0", reg::kDword);
  // A zero must reach the file as a DWORD line, not be dropped as if empty.
  EXPECT_NE(testing::ReadAll(MachineRegistryFile()).find("\"Zero\"=dword:00000000"), std::string::npos);
  // CRegistry reads it as 0, not the default 9.
  EXPECT_EQ(registry.GetRegistryLong("Zero", 9), 0);
}

TEST_F(SettingsRoutines, QueryRegValueResults) {
  RegKey key;
  Variant value;
  // A RegKey never opened gives kInvalidHandle.
  EXPECT_EQ(QueryRegValue(key, "x", value), reg::kInvalidHandle);
  // A failed open leaves the key closed.
  EXPECT_EQ(OpenRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", reg::kQueryValue, key), reg::kFileNotFound);
  EXPECT_FALSE(key.IsOpen());

  ASSERT_EQ(CreateRegKey(HKEY_CURRENT_USER, "Software\\Q", reg::kRead | reg::kSetValue, key), reg::kSuccess);
  // A double stored with kSz type becomes text, using the user's decimal separator.
  EXPECT_EQ(SetRegValue(key, "S", reg::kSz, 12.5), reg::kSuccess);
  // Text given with kDword is converted, so the query below returns an Int32 of 7.
  EXPECT_EQ(SetRegValue(key, "D", reg::kDword, "7"), reg::kSuccess);
  // A type other than these is refused with kInvalidParameter.
  EXPECT_EQ(SetRegValue(key, "X", 3, "7"), reg::kInvalidParameter);
  EXPECT_EQ(QueryRegValue(key, "S", value), reg::kSuccess);
  EXPECT_EQ(value.type(), Variant::Type::String);
  // A number stored as a string is written as the user reads numbers.
  EXPECT_EQ(value.ToString(), std::string("12") + DecimalSeparator() + "5");
  EXPECT_EQ(QueryRegValue(key, "D", value), reg::kSuccess);
  EXPECT_EQ(value.type(), Variant::Type::Int32);
  EXPECT_EQ(value.ToInt32(), 7);
  Variant untouched;
  // A missing value leaves the Variant untouched and empty.
  EXPECT_EQ(QueryRegValue(key, "Missing", untouched), reg::kFileNotFound);
  EXPECT_TRUE(untouched.IsEmpty());
  // Unlike WriteRegistryValue, which stores nothing, SetRegValue raises on text that is not a
  // number.
  EXPECT_THROW(SetRegValue(key, "D", reg::kDword, "seven"), Error);

  // A binary value of a hand-written store is neither string nor number.
  testing::WriteAll(UserRegistryFile(), testing::ReadAll(UserRegistryFile()) + "\"Bin\"=hex:01,02\r\n");
  // Such a value gives -1 and leaves the Variant empty.
  EXPECT_EQ(QueryRegValue(key, "Bin", untouched), -1);
  EXPECT_TRUE(untouched.IsEmpty());

  RegKey read_only;
  ASSERT_EQ(OpenRegKey(HKEY_CURRENT_USER, "Software\\Q", reg::kQueryValue, read_only), reg::kSuccess);
  // A key opened with only kQueryValue refuses writes with kAccessDenied.
  EXPECT_EQ(SetRegValue(read_only, "S", reg::kSz, "x"), reg::kAccessDenied);
}

TEST_F(SettingsRoutines, SettingValuesChooseProfileOrRegistryByFileName) {
  const std::string ini = home_.path() + "/choice.ini";
  SaveSettingValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", "Choice", "registry", reg::kSz);
  // With a file name the value goes to that profile, the subkey serving as section name; the
  // kDword type still stores the text.
  SaveSettingValue(ini, HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", "Choice", "profile", reg::kDword);
  // With an empty file name the registry is read although a section-like name is given.
  EXPECT_EQ(GetSettingValue("", HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Velmora\\Install", "Choice"), "registry");
  // Given a file name, the profile is read and the root is ignored: HKEY_CURRENT_USER still finds
  // the value saved under the machine root.
  EXPECT_EQ(GetSettingValue(ini, HKEY_CURRENT_USER, "SOFTWARE\\Norvane\\Velmora\\Install", "Choice"), "profile");
  // The section header is the full subkey, and lines end in "\r\n".
  EXPECT_EQ(testing::ReadAll(ini), "[SOFTWARE\\Norvane\\Velmora\\Install]\r\nChoice=profile\r\n");
}

TEST_F(SettingsRoutines, NoStoresInstalledIsObjectNotSet) {
  // Without a settings service the call raises 91; the service is put back after the check so
  // later tests have their stores.
  SetSettingsService(nullptr);
  EXPECT_EQ(ErrorText([] { GetAppSetting("a", "b", "c", "d"); }),
            "91: Object variable or With block variable not set");
  SetSettingsService(MakePlatformSettingsService());
}

TEST_F(SettingsRoutines, AppSettingsThatCannotBeSavedSayWhy) {
  // An empty application name is refused with 5 on save; on read it just gives the default.
  EXPECT_EQ(ErrorText([] { SaveAppSetting("", "Sec", "k", "v"); }), "5: Invalid procedure call or argument");
  EXPECT_EQ(GetAppSetting("", "Sec", "k", "d"), "d");

  SaveAppSetting("App", "Sec", "k", "1");
  // A read-only store file makes the next save fail.
  ASSERT_EQ(::chmod(UserRegistryFile().c_str(), 0444), 0);
  // (Where the system says why, the reason follows in brackets.)
  EXPECT_EQ(ErrorText([] { SaveAppSetting("App", "Sec", "k", "2"); }).rfind(
                "75: Path/File access error: the setting \"k\" of App cannot be saved in '" + UserRegistryFile() + "'", 0),
            0u);
  // The failed save leaves the earlier value.
  EXPECT_EQ(GetAppSetting("App", "Sec", "k", "d"), "1");
}

TEST_F(SettingsRoutines, ATableOfSettingsIsStoredAndReadAtOnce) {
  SaveAppSetting("App", "Sec", "kept", "old");
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> keys;
  for (int i = 1; i <= 500; ++i) {
    // Key names with spaces and parentheses and values like "101.5" go through the batch
    // unchanged.
    values.emplace_back("StartMass( " + std::to_string(i) + " )", std::to_string(100 + i) + ".5");
    keys.push_back(values.back().first);
  }
  values.emplace_back("empty", "");
  SaveAppSettings("App", "Sec", values);
  keys.push_back("empty");
  keys.push_back("never stored");
  keys.push_back("kept");
  // One result per key, in the order of keys.
  const std::vector<std::string> read = GetAppSettings("App", "Sec", keys, "default");
  ASSERT_EQ(read.size(), keys.size());
  for (size_t i = 0; i < 500; ++i) {
    EXPECT_EQ(read[i], values[i].second);
    // The same values, key by key.
    EXPECT_EQ(GetAppSetting("App", "Sec", keys[i]), values[i].second);
  }
  // A stored empty value reads as empty, not as the default.
  EXPECT_EQ(read[500], "");
  EXPECT_EQ(read[501], "default");
  // A value saved singly before the batch is still there.
  EXPECT_EQ(read[502], "old");
  // An unknown application gives the default for each key.
  EXPECT_EQ(GetAppSettings("Nobody", "Sec", {"a"}, "d"), std::vector<std::string>{"d"});

  // A store that cannot be written keeps every earlier value.
  ASSERT_EQ(::chmod(UserRegistryFile().c_str(), 0444), 0);
  // With a read-only store the whole batch is refused.
  EXPECT_EQ(ErrorText([&] { SaveAppSettings("App", "Sec", {{"kept", "new"}, {"StartMass( 1 )", "1"}}); }),
            "75: Path/File access error: the settings of App cannot be saved in '" + UserRegistryFile() + "'.");
  // Neither value of the refused batch was stored.
  EXPECT_EQ(GetAppSetting("App", "Sec", "kept"), "old");
  EXPECT_EQ(GetAppSetting("App", "Sec", "StartMass( 1 )"), "101.5");
  // An empty key name anywhere in a batch gives 5, as for a single save.
  EXPECT_EQ(ErrorText([] { SaveAppSettings("App", "Sec", {{"", "v"}}); }), "5: Invalid procedure call or argument");
}

}  // namespace
}  // namespace velmora::host
