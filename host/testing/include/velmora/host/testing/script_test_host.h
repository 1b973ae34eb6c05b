#pragma once
// A running host for the scripts' tests: the way a user meets a script.
//
// It gives each test its own $VELMORA_HOME (a fresh temporary folder, so settings
// never leak between tests or into the user's), installs the scripted driver, boots
// the host and loads the real plug-ins from the build's plug-in folder. A test then
// opens data in the workspace, selects regions, queues what the user will do, runs a
// script member by name and reads the panes, the files and the transcript.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "velmora/host/app/host_runtime.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/ui/scripted_ui.h"

namespace velmora::host::testing {

class ScriptTestHost {
 public:
  ScriptTestHost();
  ~ScriptTestHost();
  ScriptTestHost(const ScriptTestHost&) = delete;
  ScriptTestHost& operator=(const ScriptTestHost&) = delete;

  ScriptedUi& ui() noexcept { return *ui_; }
  HostRuntime& runtime() noexcept { return *runtime_; }
  Workspace& workspace();
  const std::filesystem::path& home() const noexcept { return home_; }

  // Opens sample 1 of a file of ../shared/data (by file name) or of any path; its
  // TIC becomes the active graph of a new document.
  std::shared_ptr<Document> Open(const std::string& file);

  // The active graph (raises 91 when the active pane is not a graph).
  Ref<GraphWindow> ActiveGraph();

  // Runs a script member as the Script menu does, then checks the run used every
  // queued action and left no form open.
  void Run(const std::string& script, const std::string& member = "ProcessActive");

 private:
  std::filesystem::path home_;
  std::string previous_home_;
  bool had_home_ = false;
  std::shared_ptr<ScriptedUi> ui_;
  std::unique_ptr<HostRuntime> runtime_;
};

// Path of a file of the bundled real data.
std::filesystem::path DataFile(const std::string& name);

// Plays examples/<name>.session as `velmora play` does, with a private $VELMORA_HOME,
// into a fresh temporary folder, and returns that folder (pictures, workspace.json,
// text panes, transcript). The examples are written in the "." format and play in
// it whatever the suite's locale. Raises what the session raised.
std::filesystem::path PlayExampleSession(const std::string& name);
// The same into `output`, with the caller's $VELMORA_HOME (for tests that then read
// what the session left in the settings or files of that home).
void PlayExampleSession(const std::string& name, const std::filesystem::path& output);

// The message boxes of a run's transcript, in the order the user saw them, and
// just their texts.
std::vector<TranscriptEntry> MessageBoxes(const ScriptedUi& ui);
std::vector<std::string> MessageTexts(const ScriptedUi& ui);

// A whole file as bytes; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& path);

}  // namespace velmora::host::testing
