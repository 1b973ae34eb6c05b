// Copying selected time regions into a data file the user picks.

#include <gtest/gtest.h>

#include <deque>

#include "test_support.h"
#include "velmora/framework/error.h"
#include "velmora/framework/ui.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

// Answers the save dialog and the question from queues, and records the question.
class QueuedUi : public Ui {
 public:
  // Each save dialog takes the next path from this queue, and an empty string stands for a
  // cancelled dialog.
  std::deque<std::string> files;
  // Each question takes the next answer from here in order, so a step must queue one answer for
  // every question it expects to be asked.
  std::deque<MsgBoxResult> answers;
  // Holds the text of every question, so a step can check whether the overwrite question came up
  // and what it said.
  std::vector<std::string> asked;
  MsgBoxResult MsgBox(const std::string& text, int32_t, const std::string&) override {
    asked.push_back(text);
    const auto a = answers.front();
    answers.pop_front();
    return a;
  }
  std::string InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::string OpenFileDialog(const FileDialogRequest&) override { return {}; }
  // This also checks on every call that the dialog offers only the data-file filter.
  std::string SaveFileDialog(const FileDialogRequest& request) override {
    EXPECT_EQ(request.filter, "Velmora Data File (*.vdat)|*.vdat");
    const auto f = files.front();
    files.pop_front();
    return f;
  }
  void DoEvents() override {}
  bool IsKeyDown(int32_t) override { return false; }
  void Shell(const std::string&) override {}
  void SendKeys(const std::string&) override {}
  void RunModal(Form&) override {}
};

// Opens the file afresh each time, so the count is what is on disk after the last ExtractRegions
// call.
size_t SampleCountOf(const std::filesystem::path& p) { return DataFile::Open(p)->SampleCount(); }

TEST(ExtractRegions, NewFileThenAddReplaceAndCancel) {
  const auto dir = testing::ScratchDir("extract_regions");
  auto ui = std::make_shared<QueuedUi>();
  SetCurrentUi(ui);
  const std::string run = testing::DataPath("qexactive_dda_metabolomics.mzML");
  const auto out = dir / "Decomposed.vdat";
  // These are two disjoint windows in minutes, and each should become its own sample.
  const std::vector<TimeWindow> two{{3.5, 3.9}, {4.2, 4.6}};

  ui->files = {out.string()};
  ExtractRegions(run, 1, two);
  // Two windows give two samples, one for each window.
  ASSERT_EQ(SampleCountOf(out), 2u);
  // The file is held open in a variable because the scans returned by GetSample are read through
  // it.
  const auto decomposed = DataFile::Open(out);  // kept alive while its scans are read
  for (size_t s = 0; s < 2; ++s) {
    for (const auto& scan : decomposed->GetSample(s).Scans()) {
      // Sample s holds only scans inside window s; for example, every scan of sample 0 lies within
      // 3.5 to 3.9 minutes.
      EXPECT_GE(scan.time_minutes, two[s].start_minutes.value());
      EXPECT_LE(scan.time_minutes, two[s].end_minutes.value());
    }
  }
  // Saving to this path raised no question.
  EXPECT_TRUE(ui->asked.empty());

  ui->files = {out.string()};
  // No keeps the existing two samples and appends the one window, which gives three.
  ui->answers = {MsgBoxResult::No};  // add to the existing file
  ExtractRegions(run, 1, {{4.0, 4.1}});
  EXPECT_EQ(SampleCountOf(out), 3u);
  ASSERT_EQ(ui->asked.size(), 1u);
  // The one question asked is the overwrite question.
  EXPECT_NE(ui->asked[0].find("already exists"), std::string::npos);

  ui->files = {out.string()};
  ui->answers = {MsgBoxResult::Cancel};
  ExtractRegions(run, 1, two);
  // Cancel at the question leaves the file at three samples.
  EXPECT_EQ(SampleCountOf(out), 3u);

  ui->files = {""};  // the dialog was cancelled
  // A cancelled save dialog leaves the file untouched as well.
  ExtractRegions(run, 1, two);
  EXPECT_EQ(SampleCountOf(out), 3u);

  ui->files = {out.string()};
  ui->answers = {MsgBoxResult::Yes};  // replace
  // Yes drops the three stored samples and writes only this window's sample, which gives one.
  ExtractRegions(run, 1, {{4.0, 4.1}});
  EXPECT_EQ(SampleCountOf(out), 1u);
  // Replacing leaves no work file with the ".extracting" suffix beside the target.
  EXPECT_FALSE(std::filesystem::exists(dir / "Decomposed.vdat.extracting"));
  // Clears the queued UI so that later tests do not draw from its emptied queues.
  SetCurrentUi(nullptr);
}

}  // namespace
}  // namespace velmora::data
