// RangeTracer as a user meets it: a real run open in the host, the dialog driven by
// the scripted user, the panes, files, stored table and messages read afterwards.
// Every XIC is checked against the host's own SetToXIC of the same window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "about_form.h"
#include "example_ranges.h"
#include "com_utils.h"
#include "main_form.h"
#include "velmora/framework/components.h"
#include "velmora/framework/forms.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::rangetracer {
namespace {

namespace fs = std::filesystem;
using host::testing::MessageBoxes;
using host::testing::ReadFileText;
using velmora::testing::InUserLocale;

// The run every test opens. ExpectXic and RunMassLimits read the same file directly, so the
// dialog's results are compared with the host's own reading of it.
constexpr const char* kRun = "qexactive_dda_metabolomics.mzML";
const std::string kForm = "frmMain";


// A mass window as doubles, in the form the oracle XIC in ExpectXic takes it.
struct Window {
  double start;
  double stop;
};

// The example's windows read straight from the file, not through the script.
std::vector<Window> ExampleWindows() {
  std::vector<Window> windows;
  // Reads the original with '.' separators, not the copy the dialog loads in the user's separator.
  std::istringstream in(ReadFileText(ExampleRanges()));
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number <= 5) continue;
    std::istringstream fields(line);
    std::string index, start, stop;
    std::getline(fields, index, '\t');
    std::getline(fields, start, '\t');
    std::getline(fields, stop, '\t');
    windows.push_back({std::stod(start), std::stod(stop)});
  }
  return windows;
}

class RangeTracerTest : public ::testing::Test {
 protected:
  ScriptedUi& ui() { return host_->ui(); }
  // Appends steps for the scripted user on frmMain. They play during the next Run, in the order
  // queued, interleaved with the ui().File answers queued between them.
  ScriptedUi::FormActions& Dialog() { return ui().On(kForm); }

  // Opens the run as a document and keeps it in document_ for the pane checks. The bad-table test
  // uses experiment -1 for the summed chromatogram.
  std::shared_ptr<host::Document> OpenRun(int32_t experiment = 0) {
    document_ = host_->workspace().OpenSample(host::testing::DataFile(kRun).string(), 1, experiment);
    return document_;
  }

  // Opens the example through the dialog's menu and answers the file dialog with the copy in the
  // user's separator, written under the host's home.
  void LoadExample() {
    Dialog().Menu("mnuOpen");
    ui().File(ExampleRangesInUserLocale(host_->home()).string(), "Select file  ");
  }

  // Runs the script with the steps queued so far, then checks that the scripted user got through
  // all of them.
  void Run() {
    host_->Run("RangeTracer");
    ui().ExpectFinished();
  }

  // A fresh host and $VELMORA_HOME for the next case of a table.
  void Restart() {
    // document_ is released before host_, so no document of the old host is still held when the
    // host goes.
    document_.reset();
    host_.reset();
    host_ = std::make_unique<host::testing::ScriptTestHost>();
  }

  // One Graph per pane, in document order. Index 0 is the pane of the opened run; later indexes
  // are the panes Extract added.
  std::vector<std::shared_ptr<host::Graph>> Graphs() const {
    std::vector<std::shared_ptr<host::Graph>> graphs;
    for (const auto& pane : document_->panes()) graphs.push_back(std::dynamic_pointer_cast<host::Graph>(pane.shared()));
    return graphs;
  }

  // The trace shows exactly the host's own XIC of the window on the run.
  void ExpectXic(const Ref<SpectrumData>& shown, const Window& window, const std::string& what) {
    // The oracle is built the same way from the file itself. Points are compared exactly, 1-based,
    // and then the title is checked: for 355.2584 it must begin with "XIC of +MS: 355.258 to ".
    auto oracle = New<PaneData>();
    oracle->VdatFileName(host::testing::DataFile(kRun).string());
    oracle->SetToXIC(1, 0, 0, window.start, window.stop);
    ASSERT_EQ(shown->PointCount(), oracle->PointCount()) << what;
    for (int32_t i = 1; i <= oracle->PointCount(); ++i) {
      ASSERT_EQ(shown->XValue(i), oracle->XValue(i)) << what << " point " << i;
      ASSERT_EQ(shown->YValue(i), oracle->YValue(i)) << what << " point " << i;
    }
    EXPECT_EQ(shown->DataTitle(), oracle->DataTitle()) << what;
    EXPECT_EQ(shown->DataTitle().rfind("XIC of +MS: " + Format(window.start, "0.000") + " to ", 0), 0u)
        << shown->DataTitle();
  }

  void ExpectNoMessages() {
    const auto boxes = MessageBoxes(ui());
    // The streamed text is evaluated only when the expectation fails, so front() is reached only
    // when there is at least one box.
    EXPECT_TRUE(boxes.empty()) << boxes.front().title << ": " << boxes.front().text;
  }

  // Each test object starts with a fresh host; Restart swaps in another.
  std::unique_ptr<host::testing::ScriptTestHost> host_ = std::make_unique<host::testing::ScriptTestHost>();
  std::shared_ptr<host::Document> document_;
};

TEST_F(RangeTracerTest, OverlaidXicsAreTheHostsOwnXicsOfEachWindow) {
  OpenRun();
  // The title of the run's own trace, used later to check that Extract leaves that pane untouched.
  auto source = host_->ActiveGraph()->SeriesColl()->Item(1)->DataObject();
  const std::string source_title = source->DataTitle();
  LoadExample();
  // The first start has 26 rows, more than kOverlayOnlyRows, so the check box is ticked and
  // locked. Loading the ten ranges gives 12 rows, header and empty row included, and does not free
  // it again.
  Dialog()
      .Expect("chkOverlay", "Value", "1")  // more than 24 rows at the first start: one pane only
      .Expect("chkOverlay", "Enabled", "False")
      .Expect("gridMasses", "Rows", "12")
      .Expect("gridMasses", "TextMatrix(2,1)", InUserLocale("353.2430"))
      .Click("cmdExtract")
      .Click("cmdCancel");
  Run();
  ExpectNoMessages();

  const auto windows = ExampleWindows();
  ASSERT_EQ(windows.size(), 10u);
  const auto graphs = Graphs();
  // The source pane, plus one new pane that holds all ten traces in the order of the table's rows.
  ASSERT_EQ(graphs.size(), 2u);
  // The source pane is left as it was.
  ASSERT_EQ(graphs[0]->SeriesColl()->Count(), 1);
  EXPECT_EQ(graphs[0]->SeriesColl()->Item(1)->DataObject()->DataTitle(), source_title);
  auto traces = graphs[1]->SeriesColl();
  ASSERT_EQ(traces->Count(), 10);
  for (int k = 1; k <= 10; ++k) ExpectXic(traces->Item(k)->DataObject(), windows[k - 1], "trace " + std::to_string(k));
  // Extract leaves the new pane active.
  EXPECT_EQ(document_->ActivePaneIndex(), 1u);

  // One point recomputed from the survey scan itself: the XIC at a cycle is the sum of
  // the scan's intensities inside the window.
  auto xic = traces->Item(3)->DataObject();
  // apex becomes the first point with the highest intensity.
  int32_t apex = 1;
  for (int32_t i = 1; i <= xic->PointCount(); ++i) {
    if (xic->YValue(i) > xic->YValue(apex)) apex = i;
  }
  ASSERT_GT(xic->YValue(apex), 0.0);
  auto scan = New<MassSpectrum>();
  scan->VdatFileName(host::testing::DataFile(kRun).string());
  // XValue is in minutes and the selection here is made in seconds, so a point at 4 min selects
  // the scan at 240 s, with the same time as both bounds.
  const auto seconds = static_cast<float>(xic->XValue(apex) * 60.0);
  scan->SelectSpectrum(1, 0, 0, seconds, seconds);
  double sum = 0;
  for (int32_t i = 1; i <= scan->PointCount(); ++i) {
    // Inclusive at both ends, like the window.
    if (scan->XValue(i) >= windows[2].start && scan->XValue(i) <= windows[2].stop) sum += scan->YValue(i);
  }
  EXPECT_EQ(sum, xic->YValue(apex));
}

TEST_F(RangeTracerTest, SeparatePanesOnePerRangeEachLinkedToTheOneAbove) {
  OpenRun();
  // Clear leaves 25 rows, which is not more than kOverlayOnlyRows, so the check box comes out
  // unticked and free.
  Dialog().Menu("mnuClearTable").Expect("chkOverlay", "Value", "0").Expect("chkOverlay", "Enabled", "True");
  LoadExample();
  // Ten ranges leave the check box as the user set it.
  Dialog().Expect("chkOverlay", "Value", "0").Click("cmdExtract").Click("cmdExtract").Click("cmdCancel");
  Run();
  ExpectNoMessages();

  const auto windows = ExampleWindows();
  const auto graphs = Graphs();
  // Extract twice: two sets of ten panes, the first set left in place.
  ASSERT_EQ(graphs.size(), 21u);
  for (size_t p = 1; p < graphs.size(); ++p) {
    // Pane p holds range k of its set: p = 1 to 10 give k = 1 to 10, and p = 11 starts the second
    // set again at k = 1.
    const size_t k = (p - 1) % 10 + 1;
    const std::string what = "pane " + std::to_string(p + 1);
    ASSERT_EQ(graphs[p]->SeriesColl()->Count(), 1) << what;
    ExpectXic(graphs[p]->SeriesColl()->Item(1)->DataObject(), windows[k - 1], what);
    // Range k goes to placement k + 1, so both sets take placements 2 to 11.
    EXPECT_EQ(graphs[p]->placement(), static_cast<int32_t>(k + 1)) << what;
    // Each is linked to the pane above it: the source for the very first, the pane
    // active when Extract was pressed (the last XIC of the first set) for the second set.
    const auto above = graphs[p - 1];
    const auto linked = graphs[p]->LinkedGraphs();
    EXPECT_NE(std::find(linked.begin(), linked.end(), above), linked.end()) << what;
  }
  EXPECT_EQ(graphs[0]->SeriesColl()->Count(), 1);
}

TEST_F(RangeTracerTest, TheTableIsKeptBetweenRunsAndClearFreesTheCheckBox) {
  OpenRun();
  // At the first start the grid has three columns, a header row and 25 empty rows numbered 1 to
  // 25, and the check box is locked ticked. Clear drops to 25 rows; rows 1 and 3 are then typed,
  // and mnuExit closes the dialog.
  Dialog()
      .Inspect("first start",
               [](Form& form) {
                 auto& grid = form.Get<Grid>("gridMasses");
                 EXPECT_EQ(form.Caption(), "Range Tracer");
                 EXPECT_EQ(grid.Rows(), 26);
                 EXPECT_EQ(grid.Cols(), 3);
                 EXPECT_EQ(grid.TextMatrix(0, 0), "#");
                 EXPECT_EQ(grid.TextMatrix(0, 1), " Start Mass");
                 EXPECT_EQ(grid.TextMatrix(0, 2), " Stop Mass");
                 for (int i = 1; i <= 25; ++i) {
                   EXPECT_EQ(grid.TextMatrix(i, 0), std::to_string(i));
                   EXPECT_EQ(grid.TextMatrix(i, 1), "");
                   EXPECT_EQ(grid.TextMatrix(i, 2), "");
                 }
                 EXPECT_EQ(form.Get<CheckBox>("chkOverlay").Caption(), "Overlay  XICs");
               })
      .Expect("chkOverlay", "Value", "1")
      .Expect("chkOverlay", "Enabled", "False")
      .Menu("mnuClearTable")
      .Grid("gridMasses", 1, 1, InUserLocale("355.2584"))
      .Grid("gridMasses", 1, 2, InUserLocale("355.2684"))
      .Grid("gridMasses", 3, 1, InUserLocale("480.278"))
      .Menu("mnuExit");
  Run();
  // The stored count is the grid's row count including the header, 25 after Clear. Each cell is
  // stored under its row's key, and an untouched cell is stored as an empty string.
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, kNumMassesKey), "25");
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, "StartMass( 1 )"), InUserLocale("355.2584"));
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, "StopMass( 1 )"), InUserLocale("355.2684"));
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, "StopMass( 3 )"), "");

  // Opened again: 24 rows, the check box free, the table as it was left.
  Dialog()
      .Expect("gridMasses", "Rows", "25")
      .Expect("chkOverlay", "Value", "0")
      .Expect("chkOverlay", "Enabled", "True")
      .Expect("gridMasses", "TextMatrix(1,1)", InUserLocale("355.2584"))
      .Expect("gridMasses", "TextMatrix(3,1)", InUserLocale("480.278"))
      .Expect("gridMasses", "TextMatrix(24,0)", "24")
      .Close();
  // The second showing finds the 25 rows it stored, which is not more than kOverlayOnlyRows, so
  // the check box opens unticked and free.
  Run();
  ExpectNoMessages();
}

TEST_F(RangeTracerTest, SaveAsWritesTheFileThatOpenReadsBack) {
  OpenRun();
  const fs::path saved = host_->home() / "saved.txt";
  const fs::path single = host_->home() / "single.txt";
  LoadExample();
  // Saving the freshly loaded example must reproduce the example file byte for byte; this is
  // checked at the end.
  Dialog().Menu("mnuSaveAs");
  ui().File(saved.string(), "Save file ");
  // A single mass typed without a stop; a range below an empty row is not saved.
  Dialog().Menu("mnuClearTable").Grid("gridMasses", 1, 1, InUserLocale("462.2676")).Grid("gridMasses", 2, 1, InUserLocale("480.2732")).Grid(
      "gridMasses", 2, 2, InUserLocale("480.2832"));
  // Row 3 stays empty, so the range typed in row 4 lies below it and is left out of the file.
  Dialog().Grid("gridMasses", 4, 1, "600").Grid("gridMasses", 4, 2, "601").Menu("mnuSaveAs");
  ui().File(single.string());
  // Reloading shows the header, two ranges and an empty row, 4 rows in all. The single mass comes
  // back with a stop of 0, yet the file written again at the end has its start as the stop.
  Dialog().Menu("mnuOpen");
  ui().File(single.string());
  Dialog()
      .Expect("gridMasses", "Rows", "4")
      .Expect("gridMasses", "TextMatrix(1,1)", InUserLocale("462.2676"))
      .Expect("gridMasses", "TextMatrix(1,2)", "0")
      .Expect("gridMasses", "TextMatrix(3,1)", "")
      .Menu("mnuSaveAs");
  ui().File(single.string());
  Dialog().Click("cmdCancel");
  Run();
  ExpectNoMessages();

  EXPECT_EQ(ReadFileText(saved), ReadFileText(ExampleRangesInUserLocale(host_->home())));
  EXPECT_EQ(ReadFileText(single),
            InUserLocale("This is the Extracted Ion Chromatograms text file.\r\n(The first three lines are ignored.)\r\n\r\n"
                         " Nmb \tStart\tStop\r\n 2 \r\n1\t462.2676\t462.2676\t\r\n2\t480.2732\t480.2832\t\r\n"));
  // The dialogs start in the project's method folder.
  bool seen = false;
  // Only the Save dialogs are checked. Each must offer the .txt and .xls filters, start in the
  // default project's Acquisition Methods folder and propose *.txt.
  for (const auto& entry : ui().Transcript()) {
    if (entry.kind != TranscriptEntry::Kind::SaveFile) continue;
    seen = true;
    EXPECT_NE(entry.detail.find("Text File(*.txt)|*.txt|Microsoft Excel Workbook(*.xls)|*.xls|"), std::string::npos);
    EXPECT_NE(entry.detail.find("Projects/Default/Acquisition Methods/"), std::string::npos) << entry.detail;
    EXPECT_NE(entry.detail.find("name \"*.txt\""), std::string::npos) << entry.detail;
  }
  EXPECT_TRUE(seen);
}

TEST_F(RangeTracerTest, ARefusedOrCancelledOpenKeepsTheTableAndTheStoredTable) {
  OpenRun();
  const fs::path bad = host_->home() / "bad.txt";
  {
    std::ofstream(bad, std::ios::binary)
        << "This is the Extracted Ion Chromatograms text file.\r\n(The first three lines are ignored.)\r\n\r\n"
           " Nmb \tStart\tStop\r\n 2 \r\n1\t100\t101\t\r\n2\t300\t200\t\r\n";
  }
  Dialog()
      .Menu("mnuClearTable")
      .Grid("gridMasses", 1, 1, InUserLocale("355.2584"))
      .Grid("gridMasses", 1, 2, InUserLocale("355.2684"))
      .Menu("mnuOpen");
  ui().File(bad.string());
  Dialog().Menu("mnuOpen");
  ui().File("");  // the user cancels the dialog
  // Neither the refusal nor the cancel touched the typed table.
  Dialog().Expect("gridMasses", "TextMatrix(1,1)", InUserLocale("355.2584")).Expect("gridMasses", "Rows", "25").Click("cmdCancel");
  Run();

  const auto boxes = MessageBoxes(ui());
  // Only the refusal shows a box; the cancelled open shows none.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Wrong data file");
  EXPECT_EQ(boxes[0].icon, "Exclamation");
  EXPECT_EQ(boxes[0].buttons, "OK");
  EXPECT_EQ(boxes[0].text, std::string(kWrongDataFileText) + "\r\n\r\n" + bad.string() +
                               ", line 7: the start mass 300 lies above the stop mass 200.");
  // Closing stores the table that was typed before the failed open.
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, kNumMassesKey), "25");
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, StartMassKey(1)), InUserLocale("355.2584"));
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, StopMassKey(1)), InUserLocale("355.2684"));
}

TEST_F(RangeTracerTest, MoreThan24RangesGoIntoOnePaneOnly) {
  // Writes n ranges, range i running from 300 + i to 300 + i + 0.5 (range 40 is 340 to 340.5), in
  // the user's separator.
  auto write = [&](const std::string& name, int n) {
    std::string text =
        "This is the Extracted Ion Chromatograms text file.\r\n(The first three lines are ignored.)\r\n\r\n"
        " Nmb \tStart\tStop\r\n " + std::to_string(n) + " \r\n";
    for (int i = 1; i <= n; ++i) {
      text += std::to_string(i) + "\t" + std::to_string(300 + i) + "\t" + std::to_string(300 + i) + ".5\t\r\n";
    }
    const fs::path path = host_->home() / name;
    std::ofstream(path, std::ios::binary) << InUserLocale(text);
    return path.string();
  };
  const std::string forty = write("forty.txt", 40);
  const std::string twenty_three = write("twenty_three.txt", 23);
  Dialog().Menu("mnuClearTable").Menu("mnuOpen");
  ui().File(twenty_three);
  // 23 ranges and the empty row: 25 rows, the check box as the user left it.
  Dialog().Expect("gridMasses", "Rows", "25").Expect("chkOverlay", "Enabled", "True").Menu("mnuOpen");
  ui().File(forty);
  // 40 ranges give 42 rows, more than kOverlayOnlyRows, so overlay is ticked and locked.
  Dialog()
      .Expect("gridMasses", "Rows", "42")
      .Expect("gridMasses", "TextMatrix(40,2)", InUserLocale("340.5"))
      .Expect("gridMasses", "TextMatrix(41,1)", "")
      .Expect("gridMasses", "TextMatrix(41,0)", "41")
      .Expect("chkOverlay", "Value", "1")
      .Expect("chkOverlay", "Enabled", "False")
      .Click("cmdCancel");
  Run();
  ExpectNoMessages();
}

// The mass limits of the run as the test finds them on its own: the lowest and the
// highest m/z of the survey experiment's scans, one scan at a time.
std::pair<double, double> RunMassLimits() {
  // The TIC has one point per survey scan, and each point's time selects its scan. The scan's
  // first and last points are taken as its lowest and highest m/z. If no scan has points, the pair
  // stays infinity and minus infinity.
  auto tic = New<PaneData>();
  tic->VdatFileName(host::testing::DataFile(kRun).string());
  tic->SetToTIC(1, 0, 0);
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (int32_t i = 1; i <= tic->PointCount(); ++i) {
    auto scan = New<MassSpectrum>();
    scan->VdatFileName(tic->VdatFileName());
    const auto seconds = static_cast<float>(tic->XValue(i) * 60.0);
    scan->SelectSpectrum(1, 0, 0, seconds, seconds);
    if (scan->PointCount() == 0) continue;
    low = std::min(low, scan->XValue(1));
    high = std::max(high, scan->XValue(scan->PointCount()));
  }
  return {low, high};
}

TEST_F(RangeTracerTest, BadTablesAndPanesAreRefusedAndNothingIsDrawn) {
  // The prefix that starts every row message; the row number and ". " follow it.
  const std::string kInvalid = " You have entered invalid data. Check the Row #";
  const struct {
    const char* name;
    std::vector<std::array<const char*, 3>> cells;  // row, start, stop
    const char* pane;                              // "tic", "all" (summed), "spectrum"
    const char* title;
    const char* text;
  } cases[] = {
      {"spectrum pane", {{"1", "355.2584", "355.2684"}}, "spectrum", "Wrong pane active",
       "You have to activate Chromatogram first."},
      {"summed chromatogram", {{"1", "355.2584", "355.2684"}}, "all", "ERROR",
       "The script should be called from a single-period single-experiment MS chromatogram."},
      {"letters", {{"1", "355.2584", "355.2684"}, {"2", "abc", "400"}}, "tic", "ERROR", "2. "},
      {"letters for a single mass", {{"1", "abc", ""}}, "tic", "ERROR", "1. "},
      {"negative", {{"1", "-5", "400"}}, "tic", "ERROR", "1. "},
      {"huge", {{"3", "300", "1E+300"}}, "tic", "ERROR", "3. "},
      {"single mass above the run", {{"1", "5000", ""}}, "tic", "ERROR", "1. "},
      {"start above stop", {{"1", "400", "300"}}, "tic", "ERROR", "1. "},
      {"stop without start", {{"1", "355.2584", "355.2684"}, {"4", "", "360"}}, "tic", "ERROR", "4. "},
  };
  for (const auto& c : cases) {
    // A new host for each case, so no case sees the table or the panes another case left.
    Restart();
    // "all" opens experiment -1, whose pane the dialog refuses as not a single experiment.
    OpenRun(std::string(c.pane) == "all" ? -1 : 0);
    if (std::string(c.pane) == "spectrum") {
      auto spectrum = New<MassSpectrum>();
      spectrum->VdatFileName(host::testing::DataFile(kRun).string());
      // A spectrum at 4 min (240 s) is shown in a window of its own, leaving a pane that is no
      // chromatogram active.
      spectrum->SelectSpectrum(1, 0, 0, 4.0f * 60, 4.0f * 60);
      Ref<Object> window;
      document_->ShowDataInWindow(spectrum, 0, window);
    }
    // The pane count before extraction, which a refused case must not change.
    const size_t panes = document_->panes().size();
    auto& dialog = Dialog().Menu("mnuClearTable");
    for (const auto& [row, start, stop] : c.cells) {
      dialog.Grid("gridMasses", std::stoi(row), 1, InUserLocale(start));
      // An empty stop is left untyped, which makes the row a single mass.
      if (*stop != '\0') dialog.Grid("gridMasses", std::stoi(row), 2, InUserLocale(stop));
    }
    // Extract once with each pane choice, so each case gives two boxes.
    dialog.Click("cmdExtract").Check("chkOverlay", 1).Click("cmdExtract").Click("cmdCancel");
    Run();
    const auto boxes = MessageBoxes(ui());
    ASSERT_EQ(boxes.size(), 2u) << c.name;
    for (const auto& box : boxes) {
      EXPECT_EQ(box.title, c.title) << c.name;
      EXPECT_EQ(box.icon, "Exclamation") << c.name;
      // Row messages are written as the row number and ". " and get the invalid-data prefix, so
      // "2. " becomes " You have entered invalid data. Check the Row #2. ". Other texts, whose
      // second character is not '.', are compared as they stand.
      const std::string expected = box.title == "ERROR" && c.text[1] == '.' ? kInvalid + c.text : c.text;
      EXPECT_EQ(box.text.substr(0, expected.size()), expected) << c.name << ": " << box.text;
    }
    EXPECT_EQ(document_->panes().size(), panes) << c.name;
  }
}

TEST_F(RangeTracerTest, MassLimitsAreThoseOfTheWholeRun) {
  OpenRun();
  // A range of 10 to 20 lies below the run, so the message gives the run's mass limits.
  Dialog().Menu("mnuClearTable").Grid("gridMasses", 1, 1, "10").Grid("gridMasses", 1, 2, "20").Click("cmdExtract").Click(
      "cmdCancel");
  Run();
  const auto boxes = MessageBoxes(ui());
  ASSERT_EQ(boxes.size(), 1u) << ui().TranscriptText();
  const std::string prefix = " You have entered invalid data. Check the Row #1. \r\n Please enter a number between ";
  ASSERT_EQ(boxes[0].text.substr(0, prefix.size()), prefix) << boxes[0].text;
  const std::string bounds = boxes[0].text.substr(prefix.size());
  const size_t and_at = bounds.find(" and ");
  ASSERT_NE(and_at, std::string::npos) << bounds;
  // The limits are the numbers before and after " and " in the rest of the message.
  const double low = ToDouble(bounds.substr(0, and_at));
  const double high = ToDouble(bounds.substr(and_at + 5));
  const auto [raw_low, raw_high] = RunMassLimits();
  // The summed spectrum merges points within 1 ppm, so its ends may move that much.
  EXPECT_NEAR(low, raw_low, raw_low * 1e-6);
  EXPECT_NEAR(high, raw_high, raw_high * 1e-6);
  // Loose bounds that the run's limits are expected to straddle.
  EXPECT_LT(low, 250.0);
  EXPECT_GT(high, 800.0);
}

TEST_F(RangeTracerTest, AnEmptyTableDrawsNothingInEitherMode) {
  OpenRun();
  // Extract with an empty table, in both modes, gives neither a message nor a pane.
  Dialog().Menu("mnuClearTable").Click("cmdExtract").Check("chkOverlay", 1).Click("cmdExtract").Click("cmdCancel");
  Run();
  ExpectNoMessages();
  EXPECT_EQ(document_->panes().size(), 1u);
}

TEST_F(RangeTracerTest, ASingleMassAndRowsBelowAnEmptyRow) {
  OpenRun();
  // The XIC of a single mass is that of the mass alone; the empty row 2 is skipped and
  // row 3 gives the second trace.
  Dialog()
      .Grid("gridMasses", 1, 1, InUserLocale("355.2584"))
      .Grid("gridMasses", 3, 1, InUserLocale("480.2732"))
      .Grid("gridMasses", 3, 2, InUserLocale("480.2832"))
      .Click("cmdExtract")
      .Click("cmdCancel");
  Run();
  ExpectNoMessages();
  const auto graphs = Graphs();
  // The first start has 26 rows, so overlay is forced and both traces share the one new pane, row
  // 1 first.
  ASSERT_EQ(graphs.size(), 2u);
  ASSERT_EQ(graphs[1]->SeriesColl()->Count(), 2);
  // The single mass gives the window 355.2584 to 355.2584.
  ExpectXic(graphs[1]->SeriesColl()->Item(1)->DataObject(), {355.2584, 355.2584}, "single mass");
  ExpectXic(graphs[1]->SeriesColl()->Item(2)->DataObject(), {480.2732, 480.2832}, "row 3");
}

TEST_F(RangeTracerTest, ACommaLocaleTakesItsOwnNumbers) {
  const ScopedDecimalSeparator comma(',');
  OpenRun();
  // The numbers are typed with a comma as they stand, not through InUserLocale.
  Dialog().Grid("gridMasses", 1, 1, "355,2584").Grid("gridMasses", 1, 2, "355,2684").Click("cmdExtract").Click(
      "cmdCancel");
  Run();
  ExpectNoMessages();
  const auto graphs = Graphs();
  ASSERT_EQ(graphs.size(), 2u);
  ExpectXic(graphs[1]->SeriesColl()->Item(1)->DataObject(), {355.2584, 355.2684}, "comma");
}

TEST_F(RangeTracerTest, ADamagedStoredTableIsReportedAndTheDialogStillWorks) {
  // A stored row count that is not a number makes loading fail.
  SaveAppSetting(kSettingsApp, kSettingsSection, kNumMassesKey, "lots");
  OpenRun();
  Dialog()
      .Grid("gridMasses", 1, 1, InUserLocale("355.2584"))
      .Grid("gridMasses", 1, 2, InUserLocale("355.2684"))
      .Click("cmdExtract")
      .Click("cmdCancel");
  Run();
  const auto boxes = MessageBoxes(ui());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error loading!");
  EXPECT_EQ(boxes[0].title, "ERROR");
  // The host is reached at Extract all the same.
  const auto graphs = Graphs();
  ASSERT_EQ(graphs.size(), 2u);
  ExpectXic(graphs[1]->SeriesColl()->Item(1)->DataObject(), {355.2584, 355.2684}, "after a damaged table");
  // The table was changed after the failed load, so closing stores it, replacing the count that
  // could not be read.
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, kNumMassesKey), "2");
}

// A stored table the dialog cannot read (a row count it never writes, or no number)
// says "Error loading!"; closing the dialog untouched, whichever way, leaves the store
// as it was, so the table can still be rescued from it.
TEST_F(RangeTracerTest, AStoredTableThatCannotBeReadIsNotReplacedOnClosing) {
  const struct {
    const char* rows;
    const char* close;  // "cmdCancel", "mnuExit" or the close box
  } cases[] = {{"1", "cmdCancel"}, {"1003", "mnuExit"}, {"40000", "close box"}, {"lots", "cmdCancel"}};
  for (const auto& c : cases) {
    Restart();
    SaveAppSettings(kSettingsApp, kSettingsSection,
                    {{kNumMassesKey, c.rows}, {StartMassKey(1), "355.2584"}, {StopMassKey(1), "355.2684"}});
    const fs::path store = host_->home() / "user.reg";
    // The store's bytes before the run, compared with the bytes after closing.
    const std::string before = ReadFileText(store);
    OpenRun();
    auto& dialog = Dialog();
    if (std::string(c.close) == "cmdCancel") dialog.Click("cmdCancel");
    if (std::string(c.close) == "mnuExit") dialog.Menu("mnuExit");
    if (std::string(c.close) == "close box") dialog.Close();
    Run();
    const auto boxes = MessageBoxes(ui());
    ASSERT_EQ(boxes.size(), 1u) << c.rows;
    EXPECT_EQ(boxes[0].text, "Error loading!") << c.rows;
    EXPECT_EQ(ReadFileText(store), before) << c.rows << ", closed by " << c.close;
  }
}

TEST_F(RangeTracerTest, AboutShowsItsText) {
  Dialog().Menu("mnuAbout");
  ui().On("frmAbout")
      .Inspect("text",
               [](Form& form) {
                 EXPECT_EQ(form.Caption(), "About Range Tracer");
                 EXPECT_EQ(form.Get<TextBox>("Text1").Text(), kAboutText);
               })
      .Click("cmdOK");
  Dialog().Close();
  Run();
  const std::string text = kAboutText;
  // Only the start of the text and one passage are checked here.
  EXPECT_EQ(text.rfind(" This script works with Velmora RX 1.5. \r\n\r\n This script generates", 0), 0u);
  EXPECT_NE(text.find("spreadsheet (' *.xls '). \r\n\r\n Notes:\r\n"), std::string::npos);
}

TEST_F(RangeTracerTest, TheHostKnowsProcessActiveAlone) {
  // The loaded plugin exposes one class whose only member is ProcessActive, and asking it for
  // ShowDesc throws Error.
  const host::LoadedPlugin* plugin = host_->runtime().loader().FindScript("RangeTracer");
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(plugin->classes.size(), 1u);
  EXPECT_EQ(plugin->classes[0].members, std::vector<std::string>{"ProcessActive"});
  EXPECT_THROW(host_->runtime().RunScript("RangeTracer", "ShowDesc"), Error);
}

}  // namespace
}  // namespace velmora::rangetracer
