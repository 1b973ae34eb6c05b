// The workspace model as scripts drive it: panes added below the active one,
// traces, selections computed on the active trace, labels, markers, axes, text panes.

#include "velmora/host/explore/workspace.h"

#include <gtest/gtest.h>

#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/register.h"
#include "velmora/host/explore/workspace_json.h"

namespace velmora::host {
namespace {

// Builds a chromatogram from points and a title and returns it as a SpectrumData reference, the
// type that traces and ShowDataInWindow take.
Ref<SpectrumData> Chromatogram(std::vector<double> x, std::vector<double> y, std::string title) {
  auto c = MakeRef<ChromatogramObject>();
  c->SetPoints(PointSeries(std::move(x), std::move(y)));
  c->DataTitle(title);
  return Ref<SpectrumData>(c);
}

// Every test starts from the running workspace with a new document holding one graph. The graph
// shows a six-point chromatogram whose apex, 72, is at x = 4, and graph_ is the control that is
// active after it is shown.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterExploreComponents();
    workspace_ = RunningWorkspace();
    document_ = workspace_->NewDocument("run");
    Ref<Object> window;
    // The third argument is passed by reference and comes back as the window that shows the data.
    document_->ShowDataInWindow(
        Chromatogram({1, 2, 3, 4, 5, 6}, {10, 12, 14, 72, 30, 11}, "TIC from Sample 1 (a) of run.mzML"),
        0, window);
    graph_ = As<GraphWindow>(workspace_->ActiveControl());
  }

  std::shared_ptr<Workspace> workspace_;
  std::shared_ptr<Document> document_;
  Ref<GraphWindow> graph_;
};

// Reaches the graph the way a script does, through the application object. Item(0) and Item(2)
// return nothing rather than raising an error.
TEST_F(WorkspaceTest, ScriptReachesTheActiveGraphThroughTheRunningHost) {
  auto app = As<HostApplication>(GetObject("Velmora.Application"));
  EXPECT_EQ(app->CurrentMode(), 8);
  EXPECT_EQ(app->ControlCount(), 1);
  auto graph = As<GraphWindow>(app->ActiveControl());
  EXPECT_EQ(graph->SeriesColl()->Count(), 1);
  EXPECT_EQ(graph->SeriesColl()->Item(1)->PaneTitle()->TitleText(), "TIC from Sample 1 (a) of run.mzML");
  EXPECT_TRUE(graph->SeriesColl()->Item(2).IsNothing());
  EXPECT_TRUE(graph->SeriesColl()->Item(0).IsNothing());
  EXPECT_EQ(graph->graphArea()->XAxis()->TitleText1(), "Time, min");
}

TEST_F(WorkspaceTest, NoDocumentMeansNoActiveControl) {
  auto empty = StartNewWorkspace();
  EXPECT_TRUE(empty->ActiveControl().IsNothing());
  EXPECT_TRUE(empty->ActiveDocumentInfo().IsNothing());
  EXPECT_EQ(empty->ControlCount(), 0);
  // What a script meets when it goes on regardless: error 91.
  try {
    // Calling a member through the empty reference that As returns raises 91.
    As<GraphWindow>(empty->ActiveControl())->Selections();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 91);
  }
}

struct SelectionCase {
  double x1;
  double x2;
  int32_t start_index;
  int32_t end_index;
  double max_y;
  int32_t max_index;
};

// Each border snaps to the nearest point. For example, 0.6..3.4 gives points 1..3 (y 10, 12, 14),
// so the maximum is 14 at index 3. A border of 2.5 lies halfway between points 2 and 3 and goes to
// point 2. Borders beyond the data clamp to points 1 and 6.
TEST_F(WorkspaceTest, SelectionIndicesAreNearestPointsInclusive) {
  const SelectionCase cases[] = {
      {1.0, 3.0, 1, 3, 14, 3},    // exactly on points
      {0.6, 3.4, 1, 3, 14, 3},    // borders between points: the nearest ones
      {3.6, 4.4, 4, 4, 72, 4},    // one point
      {4.4, 3.6, 4, 4, 72, 4},    // drawn right to left
      {2.5, 6.0, 2, 6, 72, 4},    // a tie at 2.5 goes to the lower point
      {-5.0, 99.0, 1, 6, 72, 4},  // beyond the data: the end points
  };
  auto selections = graph_->Selections();
  for (const auto& c : cases) {
    selections->ClearSelections();
    auto item = selections->AddSelection(c.x1, c.x2);
    EXPECT_EQ(item->StartIndex(), c.start_index) << c.x1 << ".." << c.x2;
    EXPECT_EQ(item->EndIndex(), c.end_index) << c.x1 << ".." << c.x2;
    EXPECT_EQ(item->MaxY(), c.max_y) << c.x1 << ".." << c.x2;
    EXPECT_EQ(item->MaxIndex(), c.max_index) << c.x1 << ".." << c.x2;
    // StartX keeps the smaller border as given, not the x of the point it snapped to.
    EXPECT_EQ(item->StartX(), std::min(c.x1, c.x2));
  }
  // The count is 1 because each case clears the selections before it adds one.
  EXPECT_EQ(selections->Count(), 1);
  EXPECT_TRUE(selections->Item(2).IsNothing());
  selections->ClearSelections();
  EXPECT_EQ(selections->Count(), 0);
}

// The maximum is worked out on whichever trace is active when it is read. The existing item
// changes from index 3 on trace 1 to index 1 (100) on trace 2 without being added again.
TEST_F(WorkspaceTest, SelectionsFollowTheActiveTrace) {
  auto traces = graph_->SeriesColl();
  EXPECT_EQ(traces->AddTrace(), 2);
  traces->Item(2)->DataObject(Chromatogram({1, 2, 3}, {100, 5, 1}, "other"));
  auto item = graph_->Selections()->AddSelection(1, 3);
  EXPECT_EQ(item->MaxIndex(), 3);
  traces->ActivePaneIndex(2);
  EXPECT_EQ(graph_->ActivePaneIndex(), 2);
  EXPECT_EQ(item->MaxIndex(), 1);
  EXPECT_EQ(item->MaxY(), 100);
}

// Adding the text pane first, then making the graph active and adding a pane, puts the new graph
// between the two. Its trace holds a separate copy of the data, so writing to the copy leaves the
// original's 10 unchanged.
TEST_F(WorkspaceTest, AddPaneBelowActiveCopiesTheActiveTraceAndActivatesIt) {
  auto source = graph_;
  auto doc = workspace_->ActiveDocumentInfo();
  doc->AddTextPaneBelowActive();
  workspace_->ActiveControl(Ref<Object>(source));  // back to the graph: the text pane is below it
  auto added = doc->AddPaneBelowActive();
  auto active = As<GraphWindow>(workspace_->ActiveControl());
  EXPECT_TRUE(added == active);
  ASSERT_EQ(document_->panes().size(), 3u);
  EXPECT_TRUE(document_->panes()[1] == Ref<Object>(active));  // between graph and text pane
  auto copy = active->SeriesColl()->Item(1)->DataObject();
  auto original = source->SeriesColl()->Item(1)->DataObject();
  EXPECT_FALSE(copy == original);
  EXPECT_TRUE(Is<ChromatogramData>(copy));
  EXPECT_EQ(copy->DataTitle(), original->DataTitle());
  copy->SetYValue(1, 999);
  EXPECT_EQ(original->YValue(1), 10);
}

TEST_F(WorkspaceTest, TextPaneBecomesTheActiveControl) {
  workspace_->ActiveDocumentInfo()->AddTextPaneBelowActive();
  auto text = As<TextPane>(workspace_->ActiveControl());
  text->ClearText();
  text->SetTabStop(3, true);
  text->AppendText("     ");
  text->SetCaret(1, 1);
  text->AppendText("a\tb\r\n");
  EXPECT_EQ(text->Text(), "     a\tb\r\n");
  EXPECT_FALSE(Is<GraphWindow>(workspace_->ActiveControl()));
}

TEST_F(WorkspaceTest, ShowDataInWindowShowsTheObjectItselfAndReturnsTheWindow) {
  auto data = Chromatogram({1, 2}, {3, 4}, "mine");
  Ref<Object> window = workspace_->ActiveControl();
  workspace_->ActiveDocumentInfo()->ShowDataInWindow(data, 2, window);
  // In mode 2 the given window is reused and stays active, and the trace holds the very object
  // passed in, not a copy.
  EXPECT_TRUE(window == workspace_->ActiveControl());
  EXPECT_TRUE(As<GraphWindow>(window)->SeriesColl()->Item(1)->DataObject() == data);
}

TEST_F(WorkspaceTest, LabelsMarkersAndTitles) {
  auto trace = graph_->SeriesColl()->Item(1);
  auto labels = trace->Labels();
  // AddLabel returns the label's 1-based index in the trace's collection.
  EXPECT_EQ(labels->AddLabel("S/N = 10", 4, 64.8), 1);
  EXPECT_EQ(labels->AddLabel("195.1", 2, 5), 2);
  labels->Item(2)->Orientation(1);
  EXPECT_EQ(labels->Item(2)->Orientation(), 1);
  EXPECT_TRUE(labels->Item(3).IsNothing());
  trace->Markers()->AddMarker(4);
  EXPECT_EQ(trace->Markers()->Item(1), 4);
  trace->PaneTitle()->TitleText("renamed");
  // The pane title and the data object's title are one value.
  EXPECT_EQ(trace->DataObject()->DataTitle(), "renamed");
  labels->RemoveAll();
  trace->Markers()->Clear();
  EXPECT_EQ(labels->Count(), 0);
  EXPECT_EQ(trace->Markers()->Count(), 0);
}

// With no range put, the x axis spans the data (1..6) and the y axis reaches the highest point
// (72). After 4.5..6 is put, only the points 30 and 11 are in view, so the y maximum becomes 30.
// The linked graph takes the same x range.
TEST_F(WorkspaceTest, AxesFollowDataUnlessPutAndLinkedGraphsFollow) {
  auto x = graph_->graphArea()->XAxis();
  auto y = graph_->graphArea()->YAxis();
  EXPECT_EQ(x->RangeStart(), 1);
  EXPECT_EQ(x->RangeEnd(), 6);
  EXPECT_EQ(y->MaxValue(), 72);
  Ref<Object> second;
  workspace_->ActiveDocumentInfo()->ShowDataInWindow(Chromatogram({1, 6}, {1, 2}, "b"), 2, second);
  workspace_->LinkGraphs(second, Ref<Object>(graph_), 2);
  x->RangeStart(4.5);
  x->RangeEnd(6);
  EXPECT_EQ(y->MaxValue(), 30);  // the y axis shows the highest point in view
  auto other_x = As<GraphWindow>(second)->graphArea()->XAxis();
  EXPECT_EQ(other_x->RangeStart(), 4.5);
  EXPECT_EQ(other_x->RangeEnd(), 6);
}

TEST_F(WorkspaceTest, ActiveControlPutRejectsAGraphOutsideTheWorkspace) {
  auto loose = New<GraphWindow>();
  // A graph made outside the workspace starts with one trace that holds no data.
  EXPECT_EQ(loose->SeriesColl()->Count(), 1);
  EXPECT_TRUE(loose->SeriesColl()->Item(1)->DataObject().IsNothing());
  try {
    workspace_->ActiveControl(Ref<Object>(loose));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

// Pane, trace and point arrays in the JSON are 0-based, so y[3] is the apex 72. maxIndex and
// activePane keep the 1-based numbers that scripts see, and activePane 2 is the text pane added
// last.
TEST_F(WorkspaceTest, JsonHoldsWhatTheUserSees) {
  graph_->Selections()->AddSelection(3.6, 4.4);
  graph_->SeriesColl()->Item(1)->Labels()->AddLabel("peak", 4, 80);
  workspace_->ActiveDocumentInfo()->AddTextPaneBelowActive();
  As<TextPane>(workspace_->ActiveControl())->AppendText("table");
  auto j = ToJson(*workspace_);
  const auto& panes = j["documents"][0]["panes"];
  ASSERT_EQ(panes.size(), 2u);
  EXPECT_EQ(panes[0]["traces"][0]["data"]["y"][3], 72);
  EXPECT_EQ(panes[0]["selections"][0]["maxIndex"], 4);
  EXPECT_EQ(panes[0]["traces"][0]["labels"][0]["text"], "peak");
  EXPECT_EQ(panes[1]["text"], "table");
  EXPECT_EQ(j["documents"][0]["activePane"], 2);
}

}  // namespace
}  // namespace velmora::host
