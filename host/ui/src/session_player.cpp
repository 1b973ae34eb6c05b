#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/explore.h"
#include "velmora/framework/names.h"
#include "velmora/framework/number_locale.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/ui_events.h"
#include "velmora/host/app/host_runtime.h"
#include "velmora/host/explore/components.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/explore/workspace_json.h"
#include "velmora/host/platform/platform.h"
#include "velmora/host/render/render.h"
#include "velmora/host/ui/scripted_ui.h"
#include "velmora/host/ui/session.h"
#include "velmora/host/ui/session_verbs.h"
#include "session_play.h"

namespace velmora::host {

namespace {

// The files of a save replace those of an earlier play, through the host's rule for
// writes: never a file the user made read-only, never a data file in their place.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  ReplaceFileAtomically(path.string(), text, MissingFolder::kRefuse);
}

// A line that waits for the next `run` line of the session: a form action or an
// answer, queued before the run it is written after.
bool WaitsForARun(const SessionLine& line) {
  const SessionVerb* verb = FindSessionVerb(ToLowerAscii(line.words.at(0)));
  return verb != nullptr && QueuesForARun(*verb, line.words.size());
}

}  // namespace

SessionPlayer::SessionPlayer(HostRuntime& runtime, ScriptedUi& ui, SessionOptions options)
    : state_(std::make_unique<SessionPlay>(*this, runtime, ui, std::move(options))) {
  SessionPlay* state = state_.get();
  if (!state->options.users_own_format) state->number_format.emplace('.');
  SetProgressObserver([state](const ProgressEvent& event) {
    switch (event.kind) {
      case ProgressEvent::Kind::kShow:
        state->progress.push_back("show \"" + event.title + "\": " + event.message);
        return false;
      case ProgressEvent::Kind::kClose:
        state->progress.push_back("close \"" + event.title + "\"");
        return false;
      case ProgressEvent::Kind::kUpdate:
        break;
    }
    state->progress.push_back("update \"" + event.title + "\": " + event.message + " (" +
                              std::to_string(static_cast<int>(event.percent)) + "%)");
    if (state->pending_cancels == 0) return false;
    --state->pending_cancels;
    state->progress.push_back("cancel \"" + event.title + "\"");
    return true;
  });
  for (const auto& failure : runtime.loadFailures()) state->log.push_back("plug-in not loaded: " + failure.description());
}

SessionPlayer::~SessionPlayer() {
  SetProgressObserver({});
}

const std::vector<std::string>& SessionPlayer::Log() const noexcept { return state_->log; }

void SessionPlayer::Play(const std::vector<SessionLine>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const SessionVerb* verb = FindSessionVerb(ToLowerAscii(lines[i].words.at(0)));
    if (verb == nullptr || verb->kind != VerbKind::kRun) {
      PlayLine(lines[i]);
      continue;
    }
    // A run's dialog actions and answers are written after the `run` line, as the
    // user meets them; they are queued first, since the run returns only when its
    // dialogs have closed.
    size_t next = i + 1;
    while (next < lines.size() && WaitsForARun(lines[next])) PlayLine(lines[next++]);
    PlayLine(lines[i]);
    i = next - 1;
  }
  if (!state_->ui.Pending().empty()) {
    throw Error(ScriptedUi::kRunFailed, "the session ended with unused actions: " +
                                            ScriptedUi::Describe(state_->ui.Pending().front()));
  }
}

void SessionPlayer::PlayLine(const SessionLine& line) {
  SessionPlay& s = *state_;
  const std::string name = ToLowerAscii(line.words.at(0));
  if (name != "locale") s.acted = true;
  try {
    const SessionVerb* verb = FindSessionVerb(name);
    if (verb == nullptr) Refuse("unknown verb '" + line.words[0] + "'");
    if (auto fault = verb->ArityFault(line.words.size()); !fault.empty()) Refuse(fault);
    // In order, so that a refusal names the first word that is not a number.
    for (size_t i = 1; i < line.words.size(); ++i) {
      if (verb->IsNumberWord(i)) Number(line, i);
    }
    verb->handler(s, line);
  } catch (const Error& e) {
    throw Error(e.kind(), e.number(), line.origin + ": " + e.description(), e.source());
  } catch (const std::exception& e) {
    // A host component that fails with a bare C++ exception still ends the session
    // with a description and its line, never the process.
    const Error error = ErrorFromException(e, "'" + line.words[0] + "'");
    throw Error(error.kind(), error.number(), line.origin + ": " + error.description());
  }
  std::string text;
  for (const auto& word : line.words) text += (text.empty() ? "" : " ") + word;
  s.log.push_back(line.origin + ": " + text);
}

void SessionPlayer::Save(const std::filesystem::path& folder) {
  SessionPlay& s = *state_;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    throw Error::PathFileAccess(ErrorKind::kCannotWrite,
                                "the output folder '" + folder.string() + "' cannot be created (" + ec.message() + ").",
                                folder.string());
  }
  auto workspace = s.workspace();
  const auto& documents = workspace->documents();
  for (size_t d = 0; d < documents.size(); ++d) {
    const std::string stem = "document" + std::to_string(d + 1);
    RenderDocument(*documents[d], folder / (stem + ".png"));
    RenderDocument(*documents[d], folder / (stem + ".svg"));
    const auto& panes = documents[d]->panes();
    for (size_t p = 0; p < panes.size(); ++p) {
      if (auto* text = dynamic_cast<TextPaneObject*>(panes[p].get())) {
        WriteText(folder / (stem + "_pane" + std::to_string(p + 1) + ".txt"), text->text());
      }
    }
  }
  WriteText(folder / "workspace.json", ToJson(*workspace).dump(1) + "\n");
  WriteText(folder / "transcript.txt", s.ui.TranscriptText());
  std::string progress;
  for (const auto& line : s.progress) progress += line + "\n";
  WriteText(folder / "progress.txt", progress);
  std::string log;
  for (const auto& line : s.log) log += line + "\n";
  WriteText(folder / "session.log", log);
}

void PlaySessionFile(const std::filesystem::path& session, const std::filesystem::path& output,
                     const std::filesystem::path& plugin_folder) {
  PlayFileOptions options;
  options.plugin_folder = plugin_folder;
  PlaySessionFile(session, output, options);
}

void PlaySessionFile(const std::filesystem::path& session, const std::filesystem::path& output,
                     const PlayFileOptions& play) {
  std::ifstream in(session, std::ios::binary);
  if (!in) throw Error(err::kFileNotFound, "File not found: '" + session.string() + "'", session.string());
  std::stringstream text;
  text << in.rdbuf();
  auto lines = ParseSession(text.str(), session.filename().string());
  auto values = play.values;
  values["OUT"] = std::filesystem::absolute(output).lexically_normal().string();
  SubstituteValues(lines, values);

  auto ui = std::make_shared<ScriptedUi>();
  HostRuntime::Options runtime_options;
  runtime_options.ui = ui;
  if (!play.plugin_folder.empty()) runtime_options.pluginFolder = play.plugin_folder;
  HostRuntime runtime(std::move(runtime_options));
  SessionOptions options;
  options.base_folder = std::filesystem::absolute(session).parent_path();
  options.output_folder = output;
  options.warned = play.warned;
  SessionPlayer player(runtime, *ui, options);
  // A hook's failure reaches the host as any script's does: a message box, and the
  // run goes on.
  auto call_hook = [&](const char* member) {
    if (!play.sample_file) return;
    for (const auto& failure : runtime.CallHooks(member, {Variant(*play.sample_file), Variant(int16_t{1})})) {
      ui->MsgBox(failure.description(), mb::kCritical, "Velmora");
    }
  };
  try {
    call_hook("SampleStart");
    player.Play(lines);
  } catch (const Error&) {
    call_hook("SampleEnd");
    // Keep what the session had done when it failed, for the user to look at.
    try {
      player.Save(output / "failed");
    } catch (const Error&) {
    }
    throw;
  }
  call_hook("SampleEnd");
  player.Save(output);
}

}  // namespace velmora::host
