// The ramp editor as a user drives it: the scripted driver fills the table and the
// maximum, the file lands where the install key of a private VELMORA_HOME points.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "default_ramp_file.h"
#include "evq_file_reader.h"
#include "process_class.h"
#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/grid.h"
#include "velmora/framework/forms/text_box.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/settings.h"
#include "velmora/host/app/host_runtime.h"
#include "velmora/host/platform/platform.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/scripted_ui.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::cerampeditor {
namespace {

namespace fs = std::filesystem;

// Caption the scripted UI matches; each On(kWindow) script is played against one showing of the
// form, so a test that opens the form twice queues a script before each Run.
const char kWindow[] = "EVQ Collision Energy Parameters";

using testing::kDefaultFile;
using velmora::testing::InUserLocale;
using host::testing::ReadFileText;

// Members are constructed before SetUp, so home_ already redirects VELMORA_HOME when SetUp
// resolves the ramp path, and it outlives TearDown.
class EvqParamsFormTest : public ::testing::Test {
 protected:
  // The scripted UI must be current before any form is shown, or ProcessActive would not be driven
  // by this test's script.
  void SetUp() override {
    ui_ = std::make_shared<ScriptedUi>();
    SetCurrentUi(ui_);
    // A first start records the acquisition software under C:\Velmora\Acquisition\.
    ramp_file_ = ResolvePath(EVQFileReader::RampFilePath());
  }
  // Clearing the current UI keeps a later test from driving or inspecting this test's ScriptedUi.
  void TearDown() override { SetCurrentUi(nullptr); }

  // One full run of the plugin's entry point, the same one the host exposes; afterwards the UI
  // checks the queued script.
  void Run() {
    ProcessClass process;
    process.Invoke("ProcessActive");
    ui_->ExpectFinished();
  }

  // Message boxes from this ui_'s transcript, in order; each must be an error box with a single OK
  // button, so a test can compare the whole list at once.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const TranscriptEntry& entry : host::testing::MessageBoxes(*ui_)) {
      EXPECT_EQ(entry.title, "Error");
      EXPECT_EQ(entry.buttons, "OK");
      texts.push_back(entry.text);
    }
    return texts;
  }

  // A private home for each test, so ramp files and settings written in one test are never seen by
  // another.
  host::ScopedVelmoraHome home_;
  std::shared_ptr<ScriptedUi> ui_;
  fs::path ramp_file_;
};

TEST_F(EvqParamsFormTest, WithoutAFileDefaultsAreShownAndSaveWritesTheLayout) {
  // The C: drive of the install key maps to drive_c under the private home.
  EXPECT_EQ(ramp_file_, fs::path(home_.path()) / "drive_c/Velmora/Acquisition/Preferences/CeRampEditor.txt");
  ASSERT_FALSE(fs::exists(ramp_file_));
  ui_->On(kWindow)
      .Inspect("defaults and headers",
               [](Form& form) {
                 auto& grid = form.Get<Grid>("Grid1");
                 // Row 0 is the header; rows 1 to 6 are Unknown and charges 1 to 5, so a grid row
                 // r holds charge r - 1.
                 EXPECT_EQ(grid.Rows(), 7);
                 EXPECT_EQ(grid.Cols(), 3);
                 EXPECT_EQ(grid.TextMatrix(0, 0), "    Charge");
                 EXPECT_EQ(grid.TextMatrix(0, 1), "     Slope");
                 EXPECT_EQ(grid.TextMatrix(0, 2), "  Intercept");
                 EXPECT_EQ(grid.TextMatrix(1, 0), " Unknown");
                 EXPECT_EQ(grid.TextMatrix(2, 0), "1        ");
                 EXPECT_EQ(grid.TextMatrix(6, 0), "5        ");
                 for (int row = 1; row <= 6; ++row) {
                   EXPECT_EQ(grid.TextMatrix(row, 1), InUserLocale("0.05"));
                   EXPECT_EQ(grid.TextMatrix(row, 2), "10");
                 }
                 EXPECT_EQ(form.Get<TextBox>("MaxAllowedCE").Text(), "80");
               })
      .Click("Save");
  Run();
  EXPECT_TRUE(Messages().empty());
  // The whole file is compared, so Save with no edits writes exactly the default layout, decimal
  // separator included.
  EXPECT_EQ(ReadFileText(ramp_file_), InUserLocale(kDefaultFile));
}

// Row 4 is charge 3, which is why its line in the file starts with 3; the searched lines are
// bracketed by CRLF so they match whole lines only.
TEST_F(EvqParamsFormTest, EditedValuesAreSavedAsTypedAndShownNextTime) {
  ui_->On(kWindow)
      .Grid("Grid1", 1, 1, "1")
      .Grid("Grid1", 1, 2, "-100")
      .Grid("Grid1", 4, 1, InUserLocale("0.125"))
      .Set("MaxAllowedCE", "120")
      .Click("Save");
  Run();
  const std::string text = ReadFileText(ramp_file_);
  EXPECT_NE(text.find("\r\nUnknown\t1\t-100\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(InUserLocale("\r\n3\t0.125\t10\r\n")), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nMaximum CE\t120\r\n"), std::string::npos) << text;

  // A second showing reads the file the first run wrote, so the edited values must come back
  // exactly as typed.
  ui_->On(kWindow)
      .Inspect("read back",
               [](Form& form) {
                 auto& grid = form.Get<Grid>("Grid1");
                 EXPECT_EQ(grid.TextMatrix(1, 1), "1");
                 EXPECT_EQ(grid.TextMatrix(1, 2), "-100");
                 EXPECT_EQ(grid.TextMatrix(4, 1), InUserLocale("0.125"));
                 EXPECT_EQ(form.Get<TextBox>("MaxAllowedCE").Text(), "120");
               })
      .Click("Cancel");
  Run();
}

TEST_F(EvqParamsFormTest, TheFirstFaultyEntryIsReportedAndNothingIsWritten) {
  const struct {
    const char* name;
    const char* control;  // "MaxAllowedCE", or a cell "row,col"
    const char* text;
    const char* message;
  } cases[] = {
      {"maximum below 10", "MaxAllowedCE", "9.99", "This field must be a number between 10 and 200."},
      {"maximum no number", "MaxAllowedCE", "", "This field must be a number between 10 and 200."},
      {"slope above 1", "3,1", "1.0001", "This field must be a number between 0 and 1."},
      {"negative slope", "1,1", "-0.01", "This field must be a number between 0 and 1."},
      {"intercept below -100", "6,2", "-100.5", "This field must be a number between -100 and 100."},
      {"intercept no number", "2,2", "ten", "This field must be a number between -100 and 100."},
  };
  // Each case gets a new ScriptedUi so Messages sees only its own boxes; home_ is shared, so the
  // file check after each case also covers the earlier ones.
  for (const auto& c : cases) {
    ui_ = std::make_shared<ScriptedUi>();
    SetCurrentUi(ui_);
    auto& window = ui_->On(kWindow);
    const std::string control = c.control;
    if (control == "MaxAllowedCE") {
      window.Set("MaxAllowedCE", c.text);
    } else {
      // The cell text "row,col" holds single digits only: "3,1" gives row 3, column 1.
      window.Grid("Grid1", control[0] - '0', control[2] - '0', std::string(c.text));
    }
    // The failed Save leaves the form open, so the inspection runs against it and Cancel then
    // closes it.
    window.Click("Save")
        .Inspect("still open, entry kept",
                 [&c, control](Form& form) {
                   if (control == "MaxAllowedCE") {
                     EXPECT_EQ(form.Get<TextBox>("MaxAllowedCE").Text(), c.text) << c.name;
                   } else {
                     auto& grid = form.Get<Grid>("Grid1");
                     EXPECT_EQ(grid.TextMatrix(control[0] - '0', control[2] - '0'), c.text) << c.name;
                     // The faulty cell is made current so the user sees it.
                     EXPECT_EQ(grid.Row(), control[0] - '0') << c.name;
                     EXPECT_EQ(grid.Col(), control[2] - '0') << c.name;
                   }
                 })
        .Click("Cancel");
    Run();
    // Exactly one box per case: checking stops at the first faulty entry.
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.name;
    EXPECT_FALSE(fs::exists(ramp_file_)) << c.name;
  }
}

// Ends are inclusive: slope 0 and 1, intercept -100 and 100 and maximum 200 all save; rows 2 and 3
// become the lines for charges 1 and 2.
TEST_F(EvqParamsFormTest, BoundsThemselvesAreAccepted) {
  ui_->On(kWindow)
      .Grid("Grid1", 2, 1, "1")
      .Grid("Grid1", 2, 2, "-100")
      .Grid("Grid1", 3, 1, "0")
      .Grid("Grid1", 3, 2, "100")
      .Set("MaxAllowedCE", "200")
      .Click("Save");
  Run();
  EXPECT_TRUE(Messages().empty());
  const std::string text = ReadFileText(ramp_file_);
  EXPECT_NE(text.find("\r\n1\t1\t-100\r\n2\t0\t100\r\n"), std::string::npos) << text;
}

TEST_F(EvqParamsFormTest, ACommaLocaleWritesAndChecksWithItsSeparator) {
  // Held for the whole test, so defaults, checks and the written file all use a comma.
  const ScopedDecimalSeparator comma(',');
  ui_->On(kWindow)
      .Inspect("defaults", [](Form& form) { EXPECT_EQ(form.Get<Grid>("Grid1").TextMatrix(1, 1), "0,05"); })
      .Grid("Grid1", 2, 1, "1.5")  // no number where the separator is a comma
      .Click("Save")
      .Grid("Grid1", 2, 1, "0,5")
      .Click("Save");
  Run();
  // Only the first Save reports; the second, with "0,5", writes the file and closes the form.
  EXPECT_EQ(Messages(), std::vector<std::string>{"This field must be a number between 0 and 1."});
  const std::string text = ReadFileText(ramp_file_);
  EXPECT_NE(text.find("\r\nUnknown\t0,05\t10\r\n1\t0,5\t10\r\n"), std::string::npos) << text;
}

TEST_F(EvqParamsFormTest, NoInstallFolderOpensWithDefaultsButRefusesToSave) {
  // An empty install folder in the machine settings gives no place to write to.
  SaveSettingValue(std::string(), HKEY_LOCAL_MACHINE, kInstallKey, kInstallValue, "", reg::kSz);
  ui_->On(kWindow)
      .Inspect("defaults", [](Form& form) { EXPECT_EQ(form.Get<TextBox>("MaxAllowedCE").Text(), "80"); })
      .Click("Save")
      .Click("Cancel");
  Run();
  // The form stays open after the refusal, so Cancel is still needed to end the run.
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot open registry key 'Software\\Norvane\\Velmora\\Install'."});
  // Nothing written anywhere relative to the working folder either.
  EXPECT_FALSE(fs::exists("Preferences"));
}

// A registry value naming an installation that is not there: Save says so, names the
// folder and the value, and creates nothing.
TEST_F(EvqParamsFormTest, AWrongInstallFolderIsReportedNotCreated) {
  // The value names a folder on drive D that is absent from the private home.
  SaveSettingValue(std::string(), HKEY_LOCAL_MACHINE, kInstallKey, kInstallValue, "D:\\Nowhere\\", reg::kSz);
  ui_->On(kWindow).Click("Save").Click("Cancel");
  Run();
  const fs::path nowhere = fs::path(home_.path()) / "drive_d" / "Nowhere";
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  // rfind with position 0 tests that the message starts with this text.
  EXPECT_EQ(messages[0].rfind("Path not found: the folder '" + nowhere.string() + "' does not exist.", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("D:\\Nowhere\\Preferences\\CeRampEditor.txt"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("\"Zorvan Acquistion\""), std::string::npos) << messages[0];
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(EvqParamsFormTest, AReadOnlyMachineRegistryStillFindsTheFile) {
  // Users who may not change the machine's settings still edit the ramp file.
  ASSERT_EQ(::chmod(host::MachineRegistryFile().c_str(), 0444), 0);
  ui_->On(kWindow).Set("MaxAllowedCE", "95").Click("Save");
  Run();
  EXPECT_TRUE(Messages().empty());
  EXPECT_NE(ReadFileText(ramp_file_).find("\r\nMaximum CE\t95\r\n"), std::string::npos);
}

TEST_F(EvqParamsFormTest, CancelLeavesTheFileAlone) {
  fs::create_directories(ramp_file_.parent_path());
  std::string inserted = kDefaultFile;
  inserted.insert(inserted.find("Charge"), "\r\n");
  { std::ofstream(ramp_file_, std::ios::binary) << inserted; }
  // The inserted line shifts the table: unreadable, so the defaults are shown.
  ui_->On(kWindow)
      .Inspect("defaults",
               [](Form& form) { EXPECT_EQ(form.Get<Grid>("Grid1").TextMatrix(1, 1), InUserLocale("0.05")); })
      .Grid("Grid1", 1, 1, "0.5")
      .Click("Cancel");
  Run();
  // Byte for byte unchanged: an unreadable file is not rewritten when read, and Cancel drops the
  // edit to 0.5.
  EXPECT_EQ(ReadFileText(ramp_file_), inserted);
}

TEST_F(EvqParamsFormTest, HostRunsThePluginFromItsScriptMenuName) {
  // The runtime loads plugins from the build's plugin folder and shares this test's scripted UI.
  host::HostRuntime runtime({VELMORA_PLUGIN_DIR, ui_});
  const host::LoadedPlugin* plugin = runtime.loader().FindScript("CeRampEditor");
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(plugin->classes.size(), 1u);
  EXPECT_EQ(plugin->classes[0].members, std::vector<std::string>{"ProcessActive"});
  // ShowPrefs is not a member the class exposes, so running it raises instead of opening a form.
  EXPECT_THROW(runtime.RunScript("CeRampEditor", "ShowPrefs"), Error);

  ui_->On(kWindow).Click("Save");
  // The script menu name alone reaches the form; its queued Save writes the default layout.
  runtime.RunScript("CeRampEditor");
  ui_->ExpectFinished();
  EXPECT_EQ(ReadFileText(ramp_file_), InUserLocale(kDefaultFile));
}

}  // namespace
}  // namespace velmora::cerampeditor
