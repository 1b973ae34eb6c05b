// The Omnifrag switch as the user and other programs meet it: the status window
// driven through the scripted driver, the public class called through the host's
// ProgID registry, and the values as they land in the machine registry file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "c_velmora_processing.h"
#include "process_class.h"
#include "velmora/framework/components.h"
#include "velmora/framework/forms/form.h"
#include "velmora/framework/settings.h"
#include "velmora/host/app/plugin_loader.h"
#include "velmora/host/platform/platform.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/scripted_ui.h"

namespace velmora::broadbandtoggle {
namespace {

// Each test finds the status window through ui_->On by this caption.
const char kWindow[] = "Halvion 7200 Status";

// Reads the whole machine registry file as raw bytes. Tests either search it or compare two
// snapshots. A file that cannot be opened gives an empty string.
std::string MachineRegistryText() {
  std::ifstream in(host::MachineRegistryFile(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The switch's line in the machine registry file, e.g. "ProductOfAllPrecursorMode"=dword:00000001.
std::string StoredLine(const std::string& valueName) {
  // Finds the key's section header first, then the first quoted value name after it. If the next
  // header "\n[" comes before that match, the match belongs to another key and "(no value)" is
  // returned.
  const std::string text = MachineRegistryText();
  const std::string key = "[HKEY_LOCAL_MACHINE\\" + std::string(kInstrumentKey) + "]";
  const size_t section = text.find(key);
  if (section == std::string::npos) return "(no key)";
  const size_t start = text.find("\"" + valueName + "\"=", section);
  if (start == std::string::npos) return "(no value)";
  const size_t next_section = text.find("\n[", section + 1);
  if (next_section != std::string::npos && start > next_section) return "(no value)";
  // When the last line has no line end, find_first_of gives npos and substr clamps to the end of
  // the text.
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// Writes any value type straight through the settings service, bypassing CVelmoraProcessing, so
// strings and odd DWORDs can be planted. A failing ASSERT_EQ here returns only from this helper,
// and the calling test carries on.
void StoreRaw(const std::string& valueName, const RegistryValue& value) {
  ASSERT_EQ(CurrentSettingsService().SetValue(HKEY_LOCAL_MACHINE, kInstrumentKey, valueName, value), reg::kSuccess);
}

class BroadbandToggleTest : public ::testing::Test {
 protected:
  // A fresh scripted UI per test, so no scripted steps or transcript entries carry over between
  // tests.
  void SetUp() override {
    ui_ = std::make_shared<ScriptedUi>();
    SetCurrentUi(ui_);
  }
  void TearDown() override { SetCurrentUi(nullptr); }

  // Expects the window to show `status` and the matching button caption.
  ScriptedUi::FormActions& ExpectShowing(ScriptedUi::FormActions& actions, bool on) {
    // Inspect returns the same actions, so checks and clicks chain. On pairs "On" with the caption
    // "Omnifrag Disable"; Off pairs "Off" with "Omnifrag Activate".
    return actions.Inspect(on ? "shows On" : "shows Off", [on](Form& form) {
      EXPECT_EQ(form.Get("StatusLbl").Caption(), on ? "On" : "Off");
      EXPECT_EQ(form.Get("SwitchBtn").Caption(), on ? "Omnifrag Disable" : "Omnifrag Activate");
    });
  }

  void RunWindow() {
    ProcessClass process;
    // The window is opened the way the host does it. Its script must be queued with ui_->On before
    // this call, because ExpectFinished runs once the window has returned.
    process.Invoke("ProcessActive");
    ui_->ExpectFinished();
  }

  // Each test gets its own home and with it its own machine registry file, which is why the tests
  // can start by expecting "(no value)".
  host::ScopedVelmoraHome home_;
  std::shared_ptr<ScriptedUi> ui_;
};

TEST_F(BroadbandToggleTest, ClickSwitchesTheModeAndStoresADword) {
  // ASSERT, because the stored lines checked later only prove the clicks if nothing was stored
  // beforehand.
  ASSERT_EQ(StoredLine(kAllPrecursorModeValue), "(no value)");
  auto& window = ui_->On(kWindow);
  ExpectShowing(window, false).Click("SwitchBtn");
  ExpectShowing(window, true).Close();
  RunWindow();
  EXPECT_EQ(StoredLine(kAllPrecursorModeValue), "\"ProductOfAllPrecursorMode\"=dword:00000001");

  // A new window starts from the stored state; a second click switches back.
  auto& again = ui_->On(kWindow);
  ExpectShowing(again, true).Click("SwitchBtn");
  ExpectShowing(again, false).Close();
  RunWindow();
  EXPECT_EQ(StoredLine(kAllPrecursorModeValue), "\"ProductOfAllPrecursorMode\"=dword:00000000");
  // Nothing the user had to answer.
  for (const TranscriptEntry& entry : ui_->Transcript()) EXPECT_NE(entry.kind, TranscriptEntry::Kind::MsgBox);
}

// Only string "1" and DWORD 1 read as on. DWORD 2, "01", "1 ", "On" and "" all read as off, and
// both getters follow the same rule.
TEST_F(BroadbandToggleTest, OnlyTheTextOneReadsOn) {
  const CVelmoraProcessing processing;
  const struct {
    const char* name;
    RegistryValue value;
    bool on;
  } cases[] = {
      {"string 1", RegistryValue::String("1"), true},
      {"dword 1", RegistryValue::Dword(1), true},
      {"dword 2", RegistryValue::Dword(2), false},
      {"dword 0", RegistryValue::Dword(0), false},
      {"string 01", RegistryValue::String("01"), false},
      {"string 1 with a blank", RegistryValue::String("1 "), false},
      {"string On", RegistryValue::String("On"), false},
      {"empty string", RegistryValue::String(""), false},
  };
  for (const auto& c : cases) {
    // Each case overwrites both values before reading, so no case depends on the one before it.
    StoreRaw(kAllPrecursorModeValue, c.value);
    StoreRaw(kRunSurveyOnceValue, c.value);
    EXPECT_EQ(processing.GetCurrentStatus(), c.on) << c.name;
    EXPECT_EQ(processing.GetRunSurveyOnce(), c.on) << c.name;
  }
  // The text rule alone: a leading blank is refused just as a trailing one is, and so is "true".
  for (const char* text : {"", "0", "2", " 1", "true"}) EXPECT_FALSE(SwitchReadsOn(text)) << text;
}

TEST_F(BroadbandToggleTest, StoredStringOneShowsOnAndDwordTwoShowsOff) {
  StoreRaw(kAllPrecursorModeValue, RegistryValue::String("1"));
  auto& on_window = ui_->On(kWindow);
  ExpectShowing(on_window, true).Close();
  RunWindow();

  // DWORD 2 shows Off, so the click switches on, and afterwards the stored value is DWORD 1 rather
  // than 2.
  StoreRaw(kAllPrecursorModeValue, RegistryValue::Dword(2));
  auto& off_window = ui_->On(kWindow);
  ExpectShowing(off_window, false).Click("SwitchBtn");
  ExpectShowing(off_window, true).Close();
  RunWindow();
  EXPECT_EQ(StoredLine(kAllPrecursorModeValue), "\"ProductOfAllPrecursorMode\"=dword:00000001");
}

TEST_F(BroadbandToggleTest, ClickSeesAChangeMadeElsewhereWhileOpen) {
  auto& window = ui_->On(kWindow);
  // This step writes through a separate CVelmoraProcessing while the window still shows Off,
  // standing in for another program.
  ExpectShowing(window, false)
      .Inspect("another program switches the mode on",
               [](Form&) { EXPECT_TRUE(CVelmoraProcessing().SetCurrentStatus(true)); })
      .Click("SwitchBtn");
  // The click read "on" again before switching, so it switched off.
  ExpectShowing(window, false).Close();
  RunWindow();
  EXPECT_EQ(StoredLine(kAllPrecursorModeValue), "\"ProductOfAllPrecursorMode\"=dword:00000000");
}

// An unset value reads false. Each write is stored as a DWORD under its own name.
TEST_F(BroadbandToggleTest, RunSurveyOnceRoundTrips) {
  const CVelmoraProcessing processing;
  EXPECT_FALSE(processing.GetRunSurveyOnce());
  EXPECT_TRUE(processing.SetRunSurveyOnce(true));
  EXPECT_TRUE(processing.GetRunSurveyOnce());
  EXPECT_EQ(StoredLine(kRunSurveyOnceValue), "\"EVQ Run Survey Once\"=dword:00000001");
  EXPECT_TRUE(processing.SetRunSurveyOnce(false));
  EXPECT_FALSE(processing.GetRunSurveyOnce());
  EXPECT_EQ(StoredLine(kRunSurveyOnceValue), "\"EVQ Run Survey Once\"=dword:00000000");
  // The other switch is untouched.
  EXPECT_EQ(StoredLine(kAllPrecursorModeValue), "(no value)");
}

TEST_F(BroadbandToggleTest, ASwitchThatCannotBeStoredIsReportedNotShown) {
  // An administrator made the machine registry read-only.
  ASSERT_EQ(::chmod(host::MachineRegistryFile().c_str(), 0444), 0);
  // The setters report the failure only through their return value; the count below shows they
  // open no message box.
  EXPECT_FALSE(CVelmoraProcessing().SetCurrentStatus(true));
  EXPECT_FALSE(CVelmoraProcessing().SetRunSurveyOnce(true));

  auto& window = ui_->On(kWindow);
  ExpectShowing(window, false).Click("SwitchBtn");
  ExpectShowing(window, false).Close();
  RunWindow();

  // Exactly one box, from the single failed click, and the window still shows Off afterwards.
  int boxes = 0;
  for (const TranscriptEntry& entry : ui_->Transcript()) {
    if (entry.kind != TranscriptEntry::Kind::MsgBox) continue;
    ++boxes;
    EXPECT_EQ(entry.title, "Intact Protein Mode Status");
    EXPECT_EQ(entry.buttons, "OK");
    EXPECT_EQ(entry.text,
              "Error:  The Omnifrag mode could not be changed: the registry key "
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\Velmora\\Halvion7200 is missing or may not be written.");
  }
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(StoredLine(kAllPrecursorModeValue), "(no value)");
}

TEST_F(BroadbandToggleTest, HooksAnswerAndDoNothing) {
  ProcessClass process;
  EXPECT_EQ(process.MemberNames(), (std::vector<std::string>{"ProcessActive", "ShowDesc", "BatchStart", "BatchEnd",
                                                             "SampleStart", "SampleEnd", "ShowPrefs"}));
  // A byte snapshot, so any registry write by a hook shows up as a difference.
  const std::string before = MachineRegistryText();
  Variant args[] = {Variant("C:\\data\\run1.vdat"), Variant(int16_t{3})};
  for (const char* member : {"ShowDesc", "ShowPrefs", "BatchStart", "BatchEnd"}) process.Invoke(member);
  // The same two arguments go to both sample hooks; the checks below show they come back as
  // passed.
  process.Invoke("SampleStart", args);
  process.Invoke("SampleEnd", args);
  EXPECT_EQ(args[0].ToString(), "C:\\data\\run1.vdat");
  EXPECT_EQ(args[1].ToInt16(), 3);
  EXPECT_EQ(MachineRegistryText(), before);
  EXPECT_TRUE(ui_->Transcript().empty());
}

// Another program reaches the switches through the host's ProgID registry, with the
// real plug-in loaded the way the host loads it.
TEST_F(BroadbandToggleTest, OtherProgramsCreateTheClassByProgId) {
  host::PluginLoader loader;
  // The plug-in is loaded before CreateObject, so its ProgID can be found.
  const host::LoadedPlugin& plugin = loader.Load(std::string(VELMORA_PLUGIN_DIR) + "/libBroadbandToggle.so");
  EXPECT_EQ(plugin.libraryName, "BroadbandToggle");

  const Ref<Automation> switches = As<Automation>(CreateObject("BroadbandToggle.CVelmoraProcessing"));
  // The class exposes exactly these four members, in this order.
  EXPECT_EQ(switches->MemberNames(), (std::vector<std::string>{"GetCurrentStatus", "GetRunSurveyOnce",
                                                               "SetCurrentStatus", "SetRunSurveyOnce"}));
  // Arguments go in as Variant arrays, and each result comes back as a Variant read with ToBool.
  Variant on[] = {Variant(true)};
  EXPECT_TRUE(switches->Invoke("SetCurrentStatus", on).ToBool());
  EXPECT_TRUE(switches->Invoke("GetCurrentStatus").ToBool());
  Variant off[] = {Variant(false)};
  EXPECT_TRUE(switches->Invoke("SetRunSurveyOnce", off).ToBool());
  EXPECT_FALSE(switches->Invoke("GetRunSurveyOnce").ToBool());
  EXPECT_EQ(StoredLine(kAllPrecursorModeValue), "\"ProductOfAllPrecursorMode\"=dword:00000001");
  EXPECT_EQ(StoredLine(kRunSurveyOnceValue), "\"EVQ Run Survey Once\"=dword:00000000");
}

}  // namespace
}  // namespace velmora::broadbandtoggle
