/*
 * Test helpers that give each test its own temporary home folder and a HostRuntime driven by a
 * ScriptedUi. ScriptTestHost points VELMORA_HOME at that folder before it builds the runtime. Its
 * destructor drops the runtime first, then restores or unsets the previous value and deletes the
 * folder. Run plays a script member and then checks the run's queue with ExpectFinished. The free
 * functions play example sessions, pick message boxes out of a transcript and read data files.
 */
#include "velmora/host/testing/script_test_host.h"

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "velmora/framework/components.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/session.h"

namespace velmora::host::testing {
namespace {

// The name joins the process id with a per-process counter, so hosts in one process and concurrent
// test processes get distinct folders. For example, pid 4100's third call gives
// velmora-test-4100-2. remove_all clears a leftover from an earlier process with the same pid.
std::filesystem::path NewHome() {
  static std::atomic<int> counter{0};
  auto base = std::filesystem::temp_directory_path() /
              ("velmora-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  return base;
}

}  // namespace

void PlayExampleSession(const std::string& name, const std::filesystem::path& output) {
  // Played in the suite's own locale, as a user plays them in theirs: the session
  // states its number format and the player plays in it.
  PlaySessionFile(std::filesystem::path(VELMORA_TESTING_SOURCE_DIR) / "examples" / (name + ".session"), output,
                  VELMORA_TESTING_PLUGIN_DIR);
}

std::filesystem::path PlayExampleSession(const std::string& name) {
  // The folder is not removed here, so the caller can still read the played files from the
  // returned path.
  const auto output = NewHome() / "out";
  ScopedVelmoraHome home;
  PlayExampleSession(name, output);
  return output;
}

std::vector<TranscriptEntry> MessageBoxes(const ScriptedUi& ui) {
  std::vector<TranscriptEntry> boxes;
  for (const auto& entry : ui.Transcript()) {
    if (entry.kind == TranscriptEntry::Kind::MsgBox) boxes.push_back(entry);
  }
  return boxes;
}

std::vector<std::string> MessageTexts(const ScriptedUi& ui) {
  std::vector<std::string> texts;
  for (const auto& box : MessageBoxes(ui)) texts.push_back(box.text);
  return texts;
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path DataFile(const std::string& name) {
  return std::filesystem::path(VELMORA_TESTING_DATA_DIR) / name;
}

// VELMORA_HOME must be set before the runtime is constructed, so the runtime is built last.
ScriptTestHost::ScriptTestHost() : home_(NewHome()) {
  if (const char* previous = std::getenv("VELMORA_HOME")) {
    had_home_ = true;
    previous_home_ = previous;
  }
  ::setenv("VELMORA_HOME", home_.c_str(), 1);
  ui_ = std::make_shared<ScriptedUi>();
  HostRuntime::Options options;
  options.pluginFolder = VELMORA_TESTING_PLUGIN_DIR;
  options.ui = ui_;
  runtime_ = std::make_unique<HostRuntime>(std::move(options));
}

ScriptTestHost::~ScriptTestHost() {
  // The runtime is destroyed while VELMORA_HOME still names home_, before the variable is
  // restored.
  runtime_.reset();
  if (had_home_) {
    ::setenv("VELMORA_HOME", previous_home_.c_str(), 1);
  } else {
    ::unsetenv("VELMORA_HOME");
  }
  // The error_code overload keeps a failed delete from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

Workspace& ScriptTestHost::workspace() {
  auto app = GetObject(HostApplication::kComponentName);
  auto* workspace = dynamic_cast<Workspace*>(app.get());
  if (workspace == nullptr) throw Error::TypeMismatch();
  return *workspace;
}

std::shared_ptr<Document> ScriptTestHost::Open(const std::string& file) {
  std::filesystem::path path(file);
  // A bare file name resolves to the testing data folder; a path such as "sub/x.dat" is used as
  // given.
  if (!path.has_parent_path()) path = DataFile(file);
  return workspace().OpenSample(path.string(), 1);
}

Ref<GraphWindow> ScriptTestHost::ActiveGraph() { return As<GraphWindow>(workspace().ActiveControl()); }

void ScriptTestHost::Run(const std::string& script, const std::string& member) {
  runtime_->RunScript(script, member);
  // This raises if the run failed or if queued actions were never used.
  ui_->ExpectFinished();
}

}  // namespace velmora::host::testing
