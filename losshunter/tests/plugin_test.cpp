// LossHunter as the host sees it: the real plug-in library loaded from the plug-in
// folder, its classes created and driven by name through the ProgID registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "process_class.h"
#include "velmora/host/app/plugin_loader.h"
#include "velmora/host/ui/scripted_ui.h"

namespace velmora::losshunter {
namespace {

// The suite loads this one shared library from the build's plug-in folder, and every test reaches
// its classes only by ProgID.
const std::filesystem::path kPlugin = std::filesystem::path(VELMORA_PLUGIN_DIR) / "libLossHunter.so";

class LossHunterPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // FoundMZ must be unknown before the load, so a later successful CreateObject shows the ProgID
    // was registered by this library and not linked into the test.
    ASSERT_FALSE(Components::IsRegistered("LossHunter.FoundMZ"));
    // The loader is held in a static pointer for the whole suite, so the library stays loaded
    // across all tests until TearDownTestSuite deletes it.
    loader_ = new host::PluginLoader();
    const auto& plugin = loader_->Load(kPlugin);
    ASSERT_EQ(plugin.libraryName, "LossHunter");
  }
  static void TearDownTestSuite() { delete loader_; }
  static host::PluginLoader* loader_;
};
host::PluginLoader* LossHunterPlugin::loader_ = nullptr;

TEST_F(LossHunterPlugin, DeclaresItsPublicClasses) {
  // Only one plug-in is loaded, so front() is LossHunter; its classes and their member names are
  // checked in the order the library declares them.
  const auto& plugin = loader_->plugins().front();
  ASSERT_EQ(plugin.classes.size(), 4u);
  EXPECT_EQ(plugin.classes[0].progId, "LossHunter.ProcessClass");
  EXPECT_EQ(plugin.classes[0].members,
            (std::vector<std::string>{"ProcessActive", "ShowDesc", "BatchStart", "BatchEnd", "SampleStart",
                                      "ShowPrefs", "SampleEnd"}));
  EXPECT_EQ(plugin.classes[1].progId, "LossHunter.FoundMZ");
  EXPECT_EQ(plugin.classes[1].members,
            (std::vector<std::string>{"AddFoundMZ", "NumEntries", "GetMZForPolarity", "Sort"}));
  // A run without the preferences dialog: the driver and the preferences it reads.
  EXPECT_EQ(plugin.classes[2].progId, "LossHunter.CAnProcessing");
  EXPECT_EQ(plugin.classes[2].members,
            (std::vector<std::string>{"posPolarity", "NegPolarity", "ValidateOpenFile", "DoIt", "GetFromTime",
                                      "GetToTime", "MakeXICTable", "MakeQuantInput", "AddOneNRTestToImport"}));
  EXPECT_EQ(plugin.classes[3].progId, "LossHunter.CPreferences");
  EXPECT_EQ(plugin.classes[3].members,
            (std::vector<std::string>{"LoadPrefs", "SavePrefs", "MassValue", "PositivePolarity", "UseMasses", "TraceWidth",
                                      "ConfirmedPeaks", "MinXICHeight", "MinRelSpecInt", "LabelThr", "fromTime", "ToTime",
                                      "DisplaySurvey", "DisplayDependent"}));
}

TEST_F(LossHunterPlugin, FoundMZIsCreatedAndDrivenByName) {
  auto found = As<Automation>(CreateObject("LossHunter.FoundMZ"));
  auto add = [&](double mass, bool positive) {
    std::vector<Variant> args{Variant(mass), Variant(positive)};
    found->Invoke("AddFoundMZ", args);
  };
  add(500.0, false);
  add(200.0, true);
  add(200.3, true);   // the same precursor again
  add(200.3, false);  // the other polarity is another precursor

  // After the four adds the list holds three entries: 500.0 negative, 200.0 positive (200.3
  // positive is within 0.5 of it) and 200.3 negative. The count must come back as an Int32
  // Variant.
  const Variant count = found->Invoke("NumEntries");
  EXPECT_EQ(count.type(), Variant::Type::Int32);
  EXPECT_EQ(count.ToInt32(), 3);

  found->Invoke("Sort");
  auto mz = [&](int32_t index, bool positive) {
    std::vector<Variant> args{Variant(index), Variant(positive)};
    return found->Invoke("GetMZForPolarity", args).ToDouble();
  };
  EXPECT_DOUBLE_EQ(mz(1, true), 200.0);
  // After sorting, entry 2 is 200.3 in negative mode; asked in positive mode it is shifted by two
  // protons, 200.3 + 2.016 = 202.316.
  EXPECT_NEAR(mz(2, true), 202.316, 1e-9);  // 200.3 found in negative mode
  EXPECT_DOUBLE_EQ(mz(3, false), 500.0);
  // Index 4 is one past the three entries and yields 0.0 instead of raising.
  EXPECT_DOUBLE_EQ(mz(4, false), 0.0);

  // Every object is its own list.
  auto other = As<Automation>(CreateObject("losshunter.foundmz"));
  // The lower-case ProgID and member name must still resolve, so both lookups ignore case; the new
  // object starts with no entries.
  EXPECT_EQ(other->Invoke("numentries").ToInt32(), 0);
}

TEST_F(LossHunterPlugin, BatchAndSampleHooksSucceedAndChangeNothing) {
  auto process = As<Automation>(CreateObject("LossHunter.ProcessClass"));
  EXPECT_NO_THROW(process->Invoke("BatchStart"));
  for (const char* hook : {"SampleStart", "SampleEnd"}) {
    // The arguments are kept in a vector the test owns, so it can check afterwards that neither
    // hook changed the path text or the Int16 value and type.
    std::vector<Variant> args{Variant("C:\\data\\run.vdat"), Variant(int16_t{4})};
    EXPECT_NO_THROW(process->Invoke(hook, args));
    EXPECT_EQ(args[0].ToString(), "C:\\data\\run.vdat") << hook;
    EXPECT_EQ(args[1].type(), Variant::Type::Int16) << hook;
    EXPECT_EQ(args[1].ToInt16(), 4) << hook;
  }
  EXPECT_NO_THROW(process->Invoke("BatchEnd"));
}

TEST_F(LossHunterPlugin, ShowDescShowsTheDescriptionUntilClosed) {
  auto ui = std::make_shared<ScriptedUi>();
  SetCurrentUi(ui);
  // The script expects the description form with its first button captioned Close, the second
  // hidden and the text box holding kDescriptionText, then clicks Close.
  ui->On("Loss Hunter Description")
      .Expect("Command1", "Caption", "Close")
      .Expect("Command2", "Visible", "False")
      .Expect("Text1", "Text", kDescriptionText)
      .Click("Command1");
  auto process = As<Automation>(CreateObject("LossHunter.ProcessClass"));
  process->Invoke("ShowDesc");
  // ShowDesc has returned only after the form closed, so every scripted step must be done and no
  // form may remain open.
  EXPECT_NO_THROW(ui->ExpectFinished());
  EXPECT_TRUE(ui->OpenForms().empty());
  // Clearing the current UI keeps this scripted UI from handling forms in later tests.
  SetCurrentUi(nullptr);
}

}  // namespace
}  // namespace velmora::losshunter
