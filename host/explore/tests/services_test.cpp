// The progress window (what the front end sees, the user's cancel) and the project
// folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/explore.h"
#include "velmora/host/explore/components.h"
#include "velmora/host/explore/register.h"

namespace velmora::host {
namespace {

// Each event is recorded as "kind title message percent". The expected list shows three things:
// 150 reaches the observer as 100, the update at 80 is still seen before the cancel is raised, and
// leaving the scope closes the window with the last percent.
TEST(PercentProgressTest, FrontEndSeesEveryStepAndItsCancelRaisesEAbort) {
  RegisterExploreComponents();
  std::vector<std::string> seen;
  bool cancel_next = false;
  SetProgressObserver([&](const ProgressEvent& e) {
    // Indexed by the event kind, so the kinds must stay in the order show, update, close.
    static const char* const kinds[] = {"show", "update", "close"};
    seen.push_back(std::string(kinds[static_cast<int>(e.kind)]) + " " + e.title + " " + e.message + " " +
                   std::to_string(static_cast<int>(e.percent)));
    // A true return asks for a cancel, and cancel_next is read again at every event.
    return cancel_next;
  });
  {
    auto progress = New<PercentProgress>();
    progress->ShowProgress(0, "Top Ion Tracer", "Getting base peak masses");
    progress->UpdateProgress("Getting XIC data", 50, 10);
    progress->UpdateProgress("Too far", 150, 10);
    cancel_next = true;
    try {
      progress->UpdateProgress("Labelling XIC traces", 80, 10);
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kAbort);
      EXPECT_TRUE(e.IsCancel());
    }
    // Reset before the scope ends, so the close event that follows is not answered with a cancel.
    cancel_next = false;
    // A script that fails before CloseProgress leaves no window open.
  }
  // The observer captures seen and cancel_next by reference, so it is removed before they go out
  // of scope.
  SetProgressObserver({});
  // The close line has an empty message and keeps 80, the percent of the last update.
  const std::vector<std::string> expected = {
      "show Top Ion Tracer Getting base peak masses 0", "update Top Ion Tracer Getting XIC data 50",
      "update Top Ion Tracer Too far 100", "update Top Ion Tracer Labelling XIC traces 80",
      "close Top Ion Tracer  80"};
  EXPECT_EQ(seen, expected);
}

// Points VELMORA_HOME at a folder of its own and unsets VELMORA_PROJECT, so the current project
// falls back to Default.
TEST(ProjectPathsTest, FoldersOfTheCurrentAndOfANamedProject) {
  // The process id keeps test processes running at the same time out of each other's folders.
  const auto home = std::filesystem::temp_directory_path() / ("velmora_paths_" + std::to_string(::getpid()));
  const char* previous = std::getenv("VELMORA_HOME");
  // Copied now, because the setenv below may overwrite the storage that getenv pointed to.
  const std::string saved = previous ? previous : "";
  ::setenv("VELMORA_HOME", home.c_str(), 1);
  ::unsetenv("VELMORA_PROJECT");
  RegisterExploreComponents();
  auto paths = New<ProjectPaths>();
  const std::string project = (home / "Projects" / "Default").string();
  // An empty name means the current project: the project path has no trailing slash, and every
  // folder has one.
  EXPECT_EQ(paths->ProjectPath(""), project);
  EXPECT_EQ(paths->ProjectFolder(""), project + "/");
  EXPECT_EQ(paths->DataFolder(""), project + "/Data/");
  EXPECT_EQ(paths->MethodFolder(""), project + "/Acquisition Methods/");
  EXPECT_EQ(paths->BatchFolder("Study 2"), (home / "Projects" / "Study 2" / "Batch").string() + "/");
  // Folders exist once asked for, so a dialog or a listing can start there.
  EXPECT_TRUE(std::filesystem::is_directory(paths->DataFolder("")));
  ::setenv("VELMORA_PROJECT", "Study 2", 1);
  // With no name passed, VELMORA_PROJECT chooses the current project.
  EXPECT_EQ(paths->ProjectPath(""), (home / "Projects" / "Study 2").string());
  ::unsetenv("VELMORA_PROJECT");
  if (previous) {
    ::setenv("VELMORA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("VELMORA_HOME");
  }
  // Removes the project folders that the folder calls created.
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace velmora::host
