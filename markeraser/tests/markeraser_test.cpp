// MarkEraser as a user meets it: real data open in the workspace, regions selected,
// the script run from the Script menu through the scripted driver.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/forms.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

using Kind = TranscriptEntry::Kind;

// Each case starts with the real mzML open and two selections on its active graph, so a count of 0
// after a run shows the script cleared them, and a count of 2 shows it did not.
class MarkEraserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Open("qexactive_dda_metabolomics.mzML");
    graph_ = host_.ActiveGraph();
    graph_->Selections()->AddSelection(1.0, 2.0);
    graph_->Selections()->AddSelection(3.5, 4.0);
  }

  ScriptTestHost host_;
  Ref<GraphWindow> graph_;
};

TEST_F(MarkEraserTest, ClearsEverySelectionOfTheActiveGraph) {
  host_.Run("MarkEraser");
  EXPECT_EQ(graph_->Selections()->Count(), 0);
  EXPECT_TRUE(MessageBoxes(host_.ui()).empty());
  // It yields before and after the change so the host can draw.
  EXPECT_GE(host_.ui().DoEventsCount(), 2);
}

TEST_F(MarkEraserTest, GraphWithoutSelectionsStaysQuiet) {
  graph_->Selections()->ClearSelections();
  host_.Run("MarkEraser");
  EXPECT_EQ(graph_->Selections()->Count(), 0);
  EXPECT_TRUE(MessageBoxes(host_.ui()).empty());
}

TEST_F(MarkEraserTest, ShiftShowsTheDescriptionThenClears) {
  // With Shift held, ProcessActive shows the description before clearing; the driver's click on
  // Command1, the Continue button, lets the run go on.
  host_.ui().SetModifiers(/*shift=*/true, /*control=*/false);
  bool text_seen = false;
  host_.ui()
      .On("Mark Eraser Description")
      .Inspect("description text",
               [&](Form& form) {
                 const auto& text = form.Get<TextBox>("Text1").Text();
                 // rfind from position 0 is a prefix test, so the closing part of the description
                 // after the blank line is not checked.
                 text_seen = text.rfind(
                                 "This tool will remove any selections in an active graph pane in Velmora "
                                 "Explore document. This script is compatible with Velmora PX.\r\n\r\n",
                                 0) == 0;
                 EXPECT_EQ(form.Get<CommandButton>("Command1").Caption(), "Continue");
               })
      .Click("Command1");
  host_.Run("MarkEraser");
  EXPECT_TRUE(text_seen);
  EXPECT_EQ(graph_->Selections()->Count(), 0);
}

TEST_F(MarkEraserTest, TextPaneActiveMeansNoGraph) {
  // After the text pane is added, the active control is no graph, so ClearSelections raises error
  // 3, which DoIt turns into the message box checked below.
  host_.workspace().ActiveDocumentInfo()->AddTextPaneBelowActive();
  host_.Run("MarkEraser");
  const auto boxes = MessageBoxes(host_.ui());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not find active graph in Velmora Explore.");
  EXPECT_EQ(boxes[0].title, "Mark Eraser Error");
  EXPECT_EQ(boxes[0].buttons, "OK");
  // The two selections from SetUp survive the failed run.
  EXPECT_EQ(graph_->Selections()->Count(), 2);
}

TEST(MarkEraser, WithoutTheHostTheCallFailsWith334) {
  ScriptTestHost host;
  // With the host component gone, GetObject in the MAnProcessing constructor fails. That 334 error
  // is not turned into a message box, so Run throws it.
  Components::ClearRunning(HostApplication::kComponentName);
  try {
    host.Run("MarkEraser");
    FAIL() << "ran without a host";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 334);
    EXPECT_EQ(e.description(), "Script can be started only from the Velmora PX Explore module.");
  }
}

TEST(MarkEraser, DeclaresTheWholeContractAndItsHooksDoNothing) {
  ScriptTestHost host;
  auto process = As<Automation>(CreateObject("MarkEraser.ProcessClass"));
  EXPECT_EQ(process->MemberNames(), (std::vector<std::string>{"ProcessActive", "ShowDesc", "BatchStart", "BatchEnd",
                                                              "SampleStart", "ShowPrefs", "SampleEnd"}));
  // The hooks get a path and a number as arguments; the checks after the calls show they leave
  // both untouched and put nothing in the transcript.
  std::vector<Variant> args{Variant("C:\\data\\run.vdat"), Variant(int16_t{3})};
  process->Invoke("SampleStart", args);
  process->Invoke("SampleEnd", args);
  process->Invoke("BatchStart");
  process->Invoke("BatchEnd");
  process->Invoke("ShowPrefs");
  EXPECT_EQ(args[0].ToString(), "C:\\data\\run.vdat");
  EXPECT_EQ(args[1].ToInt16(), 3);
  EXPECT_TRUE(host.ui().Transcript().empty());
}

TEST(MarkEraserExample, DescriptionThenNoSelectionsLeft) {
  const auto out = PlayExampleSession("markeraser");
  const auto workspace = nlohmann::json::parse(ReadFileText(out / "workspace.json"));
  // The session's saved workspace has no selections left on the first pane of the first document.
  EXPECT_TRUE(workspace["documents"][0]["panes"][0]["selections"].empty());
  const std::string text = ReadFileText(out / "transcript.txt");
  EXPECT_NE(text.find("Mark Eraser Description"), std::string::npos);
}

}  // namespace
}  // namespace velmora::host::testing
