#include "velmora/host/web/web_workspace.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "form_fields.h"
#include "form_json.h"
#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"
#include "velmora/framework/forms.h"
#include "velmora/framework/names.h"
#include "velmora/framework/number_locale.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/host/app/host_runtime.h"
#include "velmora/host/chemistry/element_data.h"
#include "velmora/host/explore/components.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/explore/workspace_json.h"
#include "velmora/host/render/render.h"
#include "velmora/host/ui/scripted_ui.h"
#include "velmora/host/ui/session.h"
#include "velmora/host/ui/session_verbs.h"

namespace velmora::host {

namespace {

// Requests waiting for the host thread beyond this are refused at once: a page
// sends one action at a time, so a longer line is a runaway client, and the answer
// must not wait behind it.
constexpr size_t kMostWaitingRequests = 64;
constexpr size_t kMostWords = 12;
constexpr size_t kLongestWord = 4096;
// Times, masses, intensities and indices of real work stay far below this; larger
// numbers are refused rather than handed to the host.
constexpr double kLargestNumber = 1e9;

// What the page sends is a session line, checked by the session verbs' table
// (session_verbs.h): the verbs it lets the page send, in the words a session file
// takes. Workspace actions and moves are played at once (and refused while a script
// runs); form actions and answers wait for their dialog.
bool ActsNow(const SessionVerb& verb) {
  return verb.kind == VerbKind::kWorkspace || verb.kind == VerbKind::kNavigation;
}

WebReply Refusal(int status, const std::string& message) { return {status, {{"error", message}}}; }

// The one refusal of a path outside the user's folders: it names what was asked and
// nothing more, whether or not such a file exists.
WebReply Outside(const std::string& path) { return Refusal(403, PathOutsideYourFolders(path).description()); }

// A session word, quoted when it holds blanks, '#', quotes or nothing.
std::string SessionWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_of(" \t#\"") == std::string::npos;
  if (plain) return word;
  std::string out = "\"";
  for (char ch : word) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

// What a recorded answer matches a box by: the text's first line, which a session
// line can hold.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

nlohmann::json ButtonsJson(int32_t style) {
  nlohmann::json buttons = nlohmann::json::array();
  for (MsgBoxResult button : MsgBoxButtons(style)) buttons.push_back(MsgBoxResultName(button));
  return buttons;
}

// A pane's key: changes exactly when the pane's JSON does (FNV-1a over its text, and
// its length), so the page keeps what it holds under a key it has seen.
std::string PaneKey(const std::string& text) {
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char ch : text) {
    hash ^= ch;
    hash *= 1099511628211ULL;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key;
  for (int shift = 60; shift >= 0; shift -= 4) key += kDigits[(hash >> shift) & 0xF];
  return key + "-" + std::to_string(text.size());
}

const SessionVerb* VerbOf(const std::string& line) {
  return FindSessionVerb(ToLowerAscii(line.substr(0, line.find(' '))));
}

// The recorded lines that move the user around the workspace without changing it, or
// name the form a run's (indented) lines address: undo passes over them to the last
// action that did change it.
bool OnlyMoves(const std::string& line) {
  const SessionVerb* verb = VerbOf(line);
  return verb != nullptr && (verb->kind == VerbKind::kNavigation || verb->kind == VerbKind::kForm);
}

}  // namespace

// ---- the shared state ---------------------------------------------------------

struct WebWorkspace::Impl {
  struct Request {
    std::vector<std::string> words;
    const SessionVerb* rule = nullptr;
    bool shift = false;
    bool control = false;
    std::promise<WebReply> reply;
    bool answered = false;  // guarded by the mutex
    // Work of the page's own for the host thread (a pane's picture, undo) instead of
    // a session line; `changes` when it changes the workspace.
    std::function<WebReply()> task;
    bool changes = false;
    // Workspace actions played after `words`, before the reply.
    std::vector<std::vector<std::string>> then;
  };
  using RequestPtr = std::shared_ptr<Request>;

  class Bridge;

  Options options;
  std::vector<std::filesystem::path> user_folders;  // canonical
  // The user's locale, whose number format the page's actions are played and recorded in.
  std::string locale = EnvironmentNumericLocale();

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<RequestPtr> inbox;
  bool stopping = false;
  bool busy = true;  // until the host has booted
  // What the page reads: the whole workspace (dumped only when asked for), its
  // layout with pane keys, and each shown pane's JSON by key.
  std::shared_ptr<const nlohmann::json> workspace_full;
  nlohmann::json layout = nlohmann::json::object();
  std::map<std::string, std::shared_ptr<const std::string>> pane_texts;
  nlohmann::json dialog;  // null when no dialog is open
  nlohmann::json progress;
  std::string running;  // the script a run is in, empty between runs
  std::string last_error;
  // What a reader found wrong with a run the last action opened (a run cut short):
  // the run is shown, and the page tells the user what it lacks.
  std::vector<std::string> warnings;
  nlohmann::json scripts = nlohmann::json::array();
  std::vector<std::string> session;
  int64_t version = 0;
  bool cancel_requested = false;
  // The request whose reply waits for the next moment the host waits for the user.
  RequestPtr awaiting;
  nlohmann::json awaiting_note;  // what that reply says beyond the state (what undo undid)

  // Host-thread objects.
  std::shared_ptr<Bridge> ui;
  std::unique_ptr<HostRuntime> runtime;
  std::unique_ptr<SessionPlayer> player;
  std::optional<PathConfinement> confinement;
  std::string last_form;  // the form the recorded dialog lines address
  bool shift_down = false;
  bool control_down = false;

  std::thread host;

  nlohmann::json StateLocked() const {
    nlohmann::json j;
    j["busy"] = busy;
    j["running"] = running.empty() ? nlohmann::json() : nlohmann::json(running);
    j["dialog"] = dialog;
    j["progress"] = progress;
    j["lastError"] = last_error.empty() ? nlohmann::json() : nlohmann::json(last_error);
    j["warnings"] = warnings;
    j["sessionLines"] = session.size();
    j["version"] = version;
    return j;
  }

  // The last `count` recorded lines, taken back when their gesture was refused.
  void Unrecord(size_t count = 1) {
    std::lock_guard lock(mutex);
    session.resize(session.size() - std::min(count, session.size()));
  }

  void Record(const std::vector<std::string>& words, bool in_dialog) {
    std::string line = in_dialog ? "  " : "";
    for (size_t i = 0; i < words.size(); ++i) line += (i == 0 ? "" : " ") + SessionWord(words[i]);
    std::lock_guard lock(mutex);
    session.push_back(std::move(line));
  }

  // The host waits for the user: publish what the page shows, answer the request
  // that brought the host here, then take the next one.
  // `publish` is false after work of the page's that left the workspace as it was.
  RequestPtr WaitForUser(nlohmann::json open_dialog, bool publish = true) {
    std::shared_ptr<const nlohmann::json> full;
    nlohmann::json new_layout = nlohmann::json::object();
    std::map<std::string, std::shared_ptr<const std::string>> texts;
    if (publish && player) {
      full = std::make_shared<const nlohmann::json>(ToJson(*RunningWorkspace()));
      for (const auto& [name, value] : full->items()) {
        if (name != "documents") new_layout[name] = value;
      }
      auto& documents = new_layout["documents"] = nlohmann::json::array();
      for (const auto& document : full->value("documents", nlohmann::json::array())) {
        nlohmann::json entry = nlohmann::json::object();
        for (const auto& [name, value] : document.items()) {
          if (name != "panes") entry[name] = value;
        }
        auto& panes = entry["panes"] = nlohmann::json::array();
        for (const auto& pane : document.value("panes", nlohmann::json::array())) {
          auto text = std::make_shared<const std::string>(pane.dump());
          const std::string key = PaneKey(*text);
          panes.push_back({{"key", key}, {"kind", pane.value("kind", std::string())}});
          texts.emplace(key, std::move(text));
        }
        documents.push_back(std::move(entry));
      }
    }
    std::unique_lock lock(mutex);
    if (publish) {
      workspace_full = std::move(full);
      layout = std::move(new_layout);
      pane_texts = std::move(texts);
    }
    dialog = std::move(open_dialog);
    busy = false;
    ++version;
    if (awaiting) {
      awaiting->answered = true;
      nlohmann::json body = StateLocked();
      if (awaiting_note.is_object()) body.update(awaiting_note);
      awaiting_note = nullptr;
      awaiting->reply.set_value({200, std::move(body)});
      awaiting.reset();
    }
    wake.wait(lock, [&] { return stopping || !inbox.empty(); });
    if (stopping) return nullptr;
    RequestPtr next = inbox.front();
    inbox.pop_front();
    busy = true;
    last_error.clear();
    warnings.clear();
    return next;
  }

  // Replies now, when the request is refused or fails.
  void Reply(const RequestPtr& request, WebReply reply) {
    std::lock_guard lock(mutex);
    if (reply.status != 200) last_error = reply.body.value("error", std::string());
    request->answered = true;
    request->reply.set_value(std::move(reply));
  }

  // The reply of `request` waits for the next moment the host waits for the user.
  void ReplyWhenIdle(const RequestPtr& request) {
    std::lock_guard lock(mutex);
    awaiting = request;
  }

  // The warnings the player logged from line `from` of its log on (SessionPlay::Warn).
  void PublishWarnings(size_t from) {
    std::vector<std::string> found;
    const auto& log = player->Log();
    for (size_t i = from; i < log.size(); ++i) {
      if (log[i].rfind("warning: ", 0) == 0) found.push_back(log[i].substr(9));
    }
    std::lock_guard lock(mutex);
    warnings = std::move(found);
  }

  void HostMain();
  void MakeRuntime();
  void MakePlayer();
  SessionOptions PlayerOptions() const;
  void Handle(const RequestPtr& request);
  WebReply UndoOnHost();
  SessionLine Line(const std::vector<std::string>& words) const { return SessionLine{words, "page"}; }
};

// ---- the web bridge: the Ui of the host thread -----------------------------------

// A ScriptedUi whose queue is filled by the page while the script waits: a form with
// nothing queued, a message box, an input box or a file dialog publishes itself and
// waits for the user's action, which then takes the driver's ordinary path (and so
// its checks, its events and its transcript).
class WebWorkspace::Impl::Bridge : public ScriptedUi {
 public:
  explicit Bridge(Impl& impl) : impl_(impl) {}

  void StartRun() {
    ResetAfterRun();
    impl_.last_form.clear();
    stated_.clear();
  }
  void EndRun() { ResetAfterRun(); }

  void RunModal(Form& form) override {
    // What the recording stated of a form holds while that form is shown.
    stated_.erase(&form);
    try {
      ScriptedUi::RunModal(form);
    } catch (...) {
      stated_.erase(&form);
      throw;
    }
    stated_.erase(&form);
  }

  MsgBoxResult MsgBox(const std::string& text, int32_t style, const std::string& title) override {
    if (replaying) return ScriptedUi::MsgBox(text, style, title);
    nlohmann::json box = {{"kind", "msgbox"},
                          {"title", title},
                          {"text", text},
                          {"buttons", ButtonsJson(style)},
                          {"icon", MsgBoxIconName(style)}};
    for (;;) {
      RequestPtr request = Next(box);
      const auto& words = request->words;
      if (words[0] != "answer") {
        impl_.Reply(request, Refusal(409, "A message box is open: answer it first."));
        continue;
      }
      if (text.rfind(words[1], 0) != 0) {
        impl_.Reply(request, Refusal(400, "The open message box does not begin with \"" + words[1] + "\"."));
        continue;
      }
      // Without a button, OK, as in a session file.
      const std::string named = words.size() > 2 ? words[2] : MsgBoxResultName(MsgBoxResult::OK);
      const auto button = ParseMsgBoxResult(named);
      const auto& offered = box["buttons"];
      if (!button || std::find(offered.begin(), offered.end(), MsgBoxResultName(*button)) == offered.end()) {
        impl_.Reply(request, Refusal(400, "'" + named + "' is not a button of the open message box."));
        continue;
      }
      const std::string prefix = FirstLine(text);
      impl_.Record({"answer", prefix, MsgBoxResultName(*button)}, true);
      QueueAnswer(action::Answer{prefix, *button}, "page");
      impl_.ReplyWhenIdle(request);
      return ScriptedUi::MsgBox(text, style, title);
    }
  }

  std::string InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) override {
    if (replaying) return ScriptedUi::InputBox(prompt, title, defaultText);
    const nlohmann::json box = {{"kind", "inputbox"}, {"title", title}, {"text", prompt}, {"default", defaultText}};
    for (;;) {
      RequestPtr request = Next(box);
      const auto& words = request->words;
      if (words[0] != "input") {
        impl_.Reply(request, Refusal(409, "An input box is open: answer it first."));
        continue;
      }
      if (prompt.rfind(words[1], 0) != 0) {
        impl_.Reply(request, Refusal(400, "The open input box does not ask \"" + words[1] + "\"."));
        continue;
      }
      const std::string prefix = FirstLine(prompt);
      std::optional<std::string> typed = words[2];
      if (ToLowerAscii(words[2]) == "cancel") typed.reset();
      impl_.Record({"input", prefix, words[2]}, true);
      QueueAnswer(action::Input{prefix, typed}, "page");
      impl_.ReplyWhenIdle(request);
      return ScriptedUi::InputBox(prompt, title, defaultText);
    }
  }

  std::string OpenFileDialog(const FileDialogRequest& request) override {
    if (!replaying) AwaitFile(false, request);
    return ScriptedUi::OpenFileDialog(request);
  }
  std::string SaveFileDialog(const FileDialogRequest& request) override {
    if (!replaying) AwaitFile(true, request);
    return ScriptedUi::SaveFileDialog(request);
  }

 protected:
  bool AwaitFormAction(Form& form) override {
    if (replaying) return false;
    for (;;) {
      RequestPtr request = Next({{"kind", "form"}, {"form", FormJson(form)}});
      if (request->rule->kind != VerbKind::kForm) {
        impl_.Reply(request, Refusal(409, "The form \"" + form.Caption() + "\" is open: act on it or close it first."));
        continue;
      }
      if (auto refusal = Unfit(form, request->words)) {
        impl_.Reply(request, Refusal(400, *refusal));
        continue;
      }
      const std::string address = form.Caption().empty() ? form.Name() : form.Caption();
      if (address != impl_.last_form) {
        impl_.Record({"form", address}, false);
        impl_.last_form = address;
      }
      std::vector<SessionWords> lines;
      if (EndsTheWork(form, request->words)) lines = UnstatedFields(form);
      lines.push_back(request->words);
      for (const auto& words : lines) {
        impl_.Record(words, true);
        State(form, words);
        // The session player turns the words into the driver's action, exactly as it
        // does for a session file; the driver then applies it.
        impl_.player->PlayLine(impl_.Line(words));
      }
      applying_lines_ = lines.size();
      impl_.ReplyWhenIdle(request);
      applying_ = request;
      return true;
    }
  }

  bool RefuseGesture(const Error& refusal) override {
    if (!applying_) return false;
    // The request is refused whole: what it queued beyond the refused gesture is
    // dropped with its lines.
    ResetAfterRun();
    impl_.Unrecord(applying_lines_);
    {
      std::lock_guard lock(impl_.mutex);
      if (impl_.awaiting == applying_) impl_.awaiting.reset();
    }
    impl_.Reply(applying_, Refusal(400, refusal.description()));
    applying_.reset();
    return true;
  }

 private:
  RequestPtr Next(nlohmann::json box) {
    applying_.reset();
    bool publish = true;
    for (;;) {
      RequestPtr request = impl_.WaitForUser(box, publish);
      // The server is stopping while a script waits for its user: end the run.
      if (!request) throw Error(kRunFailed, "The web workspace closed while a dialog was open.", "web");
      if (!request->task) return request;
      // A picture may be drawn while a dialog waits; the workspace is not changed.
      publish = false;
      if (request->changes) {
        impl_.Reply(request, Refusal(409, "A dialog is open: finish it first."));
      } else {
        impl_.Reply(request, request->task());
      }
    }
  }

 public:
  // While a session is played again (undo), dialogs take what it queued, as in
  // `velmora play`, instead of waiting for the page.
  bool replaying = false;

 private:

  void AwaitFile(bool save, const FileDialogRequest& file) {
    const nlohmann::json box = {{"kind", "file"},
                                {"save", save},
                                {"title", file.title},
                                {"filter", file.filter},
                                {"folder", file.initialFolder},
                                {"name", file.defaultName}};
    for (;;) {
      RequestPtr request = Next(box);
      const auto& words = request->words;
      if (words[0] != "file") {
        impl_.Reply(request, Refusal(409, "A file dialog is open: choose a file or cancel it first."));
        continue;
      }
      // The path is the last word, as in a session file (a title before it is the
      // page's copy of the dialog's own); it was checked against the user's folders
      // when the request came in.
      const std::string& path = words.back();
      impl_.Record({"file", file.title, path}, true);
      QueueAnswer(action::File{file.title, ToLowerAscii(path) == "cancel" ? std::string() : path}, "page");
      impl_.ReplyWhenIdle(request);
      return;
    }
  }

  // Why the action cannot be done on the form, checked before it is queued: a run
  // ends at the first impossible gesture, and a page's slip must not end the user's run.
  static std::optional<std::string> Unfit(Form& form, const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    if (verb == "close") return std::nullopt;
    Control* control = form.FindByFullName(words[1]);
    if (control == nullptr) return "The form \"" + form.Caption() + "\" has no control '" + words[1] + "'.";
    if (auto reason = form.Unreachable(*control)) return "'" + words[1] + "' cannot be used now: " + *reason + ".";
    if (verb == "menu" && control->Kind() != ControlKind::Menu) return "'" + words[1] + "' is not a menu item.";
    if (verb == "grid" && control->Kind() != ControlKind::Grid) return "'" + words[1] + "' is not a grid.";
    if (verb == "key" && !user::ParseKey(words[2])) return "'" + words[2] + "' is not a key name.";
    if (verb == "choose") {
      const std::string& item = words[2];
      if (auto* list = dynamic_cast<ListControl*>(control)) {
        bool found = list->FindItem(item).has_value();
        int32_t index = -1;
        if (!found && item.size() > 1 && item[0] == '#') {
          auto [end, ec] = std::from_chars(item.data() + 1, item.data() + item.size(), index);
          found = ec == std::errc() && end == item.data() + item.size() && index >= 0 && index < list->ListCount();
        }
        if (!found) return "'" + words[1] + "' has no item \"" + item + "\".";
      } else if (auto* tabs = dynamic_cast<TabControl*>(control)) {
        if (!tabs->FindTab(item) && item.rfind('#', 0) != 0) return "'" + words[1] + "' has no tab \"" + item + "\".";
      } else {
        return "'" + words[1] + "' has no items to choose from.";
      }
    }
    if (verb == "grid") {
      auto* grid = dynamic_cast<Grid*>(control);
      const auto row = std::stod(words[2]);
      const auto col = std::stod(words[3]);
      if (row < grid->FixedRows() || row >= grid->Rows() || col < grid->FixedCols() || col >= grid->Cols()) {
        return "The cell (" + words[2] + ", " + words[3] + ") is not an editable cell of '" + words[1] + "'.";
      }
    }
    return std::nullopt;
  }

  // A click on a command button other than the form's Cancel button ends the form's
  // work (OK, Extract, Convert, Save...): the script reads the fields then.
  static bool EndsTheWork(Form& form, const std::vector<std::string>& words) {
    if (words[0] != "click" || words.size() != 2) return false;
    const auto* button = dynamic_cast<const CommandButton*>(form.FindByFullName(words[1]));
    return button != nullptr && !button->Cancel();
  }

  // The lines that set the fields of the form the recording has not stated at their
  // present value since the form was shown (the user's own lines state what the
  // user typed), so that a replay in a home whose dialogs remember other values
  // starts the work from the same fields.
  std::vector<SessionWords> UnstatedFields(Form& form) {
    const auto& stated = stated_[&form];
    return FieldLines(form, [&](const SessionWords& words) {
      auto it = stated.find(words[1]);
      return it == stated.end() || it->second != words;
    });
  }

  // Notes a recorded line that sets a field, as FieldLine would write it.
  void State(Form& form, const SessionWords& words) {
    const std::string& verb = words[0];
    if (verb != "set" && verb != "check" && verb != "choose") return;
    SessionWords stated = words;
    if (verb == "check" && stated.size() == 2) stated.push_back("1");
    auto& fields = stated_[&form];
    fields[words[1]] = std::move(stated);
    // Selecting an option clears the others of its group, whose lines say nothing.
    if (verb == "check" && dynamic_cast<OptionButton*>(form.FindByFullName(words[1])) != nullptr) {
      for (auto it = fields.begin(); it != fields.end();) {
        const bool other_option = it->first != words[1] && dynamic_cast<OptionButton*>(form.FindByFullName(it->first));
        it = other_option ? fields.erase(it) : std::next(it);
      }
    }
  }

  Impl& impl_;
  RequestPtr applying_;        // the form action the driver is applying
  size_t applying_lines_ = 0;  // the lines recorded for it
  // Per form shown: the line the recording last set each field with, by the field's name.
  std::map<const Form*, std::map<std::string, SessionWords>> stated_;
};

// ---- the host thread ----------------------------------------------------------------

// A host with a fresh workspace, the plug-ins loaded.
void WebWorkspace::Impl::MakeRuntime() {
  HostRuntime::Options runtime_options;
  runtime_options.ui = ui;
  if (!options.pluginFolder.empty()) runtime_options.pluginFolder = options.pluginFolder;
  const std::filesystem::path plugin_folder = runtime_options.pluginFolder;
  runtime = std::make_unique<HostRuntime>(std::move(runtime_options));
  if (confinement) return;
  // Every path a script resolves on this thread from here on (undo's replays included)
  // lies in the user's folders, or in the program's own: the plug-in folder (where
  // scripts keep their settings, beside themselves) and the element table's. A file
  // name typed into a script's dialog reaches no other place.
  std::vector<std::filesystem::path> folders = user_folders;
  folders.push_back(plugin_folder);
  folders.push_back(std::filesystem::path(chemistry::HostElementFilePath()).parent_path());
  confinement.emplace(std::move(folders));
}

SessionOptions WebWorkspace::Impl::PlayerOptions() const {
  SessionOptions session_options;
  session_options.base_folder = options.workingFolder;
  session_options.output_folder = options.workingFolder;
  session_options.users_own_format = true;
  return session_options;
}

// The player of what the user does, with the page's progress window.
void WebWorkspace::Impl::MakePlayer() {
  player = std::make_unique<SessionPlayer>(*runtime, *ui, PlayerOptions());
  // The page's progress window replaces the player's recorder: it shows each
  // update and carries the user's Cancel back to the script.
  SetProgressObserver([this](const ProgressEvent& event) {
    std::lock_guard lock(mutex);
    if (event.kind == ProgressEvent::Kind::kClose) {
      progress = nullptr;
      return false;
    }
    progress = {{"title", event.title}, {"message", event.message}, {"percent", event.percent}};
    if (event.kind == ProgressEvent::Kind::kShow || !cancel_requested) return false;
    cancel_requested = false;
    session.push_back("  cancel-progress");
    return true;
  });
  nlohmann::json menu = nlohmann::json::array();
  for (const auto& plugin : runtime->loader().plugins()) menu.push_back(plugin.scriptName);
  std::lock_guard lock(mutex);
  scripts = std::move(menu);
}

void WebWorkspace::Impl::HostMain() {
  try {
    ui = std::make_shared<Bridge>(*this);
    MakeRuntime();
    MakePlayer();
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex);
    last_error = std::string("The host did not start: ") + e.what();
  }
  bool publish = true;
  for (;;) {
    RequestPtr request = WaitForUser(nullptr, publish);
    publish = true;
    if (!request) break;
    if (!player) {
      Reply(request, Refusal(503, last_error));
      continue;
    }
    if (request->task && !request->changes) {
      Reply(request, request->task());
      publish = false;
      continue;
    }
    Handle(request);
  }
  SetProgressObserver({});
  player.reset();
  runtime.reset();
  ui.reset();
  confinement.reset();
}

void WebWorkspace::Impl::Handle(const RequestPtr& request) {
  if (request->task) {
    WebReply reply = request->task();
    if (reply.status != 200) {
      Reply(request, std::move(reply));
    } else {
      std::lock_guard lock(mutex);
      awaiting_note = std::move(reply.body);
      awaiting = request;
    }
    return;
  }
  const auto& words = request->words;
  const SessionVerb& verb = *request->rule;
  if (verb.kind == VerbKind::kForm || verb.kind == VerbKind::kAnswer) {
    Reply(request, Refusal(409, "No dialog is open for '" + words[0] + "'."));
    return;
  }
  try {
    if (ActsNow(verb)) {
      const size_t logged = player->Log().size();
      player->PlayLine(Line(words));
      Record(words, false);
      // Each line is recorded once it is played, so a refusal midway leaves the
      // session as the workspace is.
      for (const auto& more : request->then) {
        player->PlayLine(Line(more));
        Record(more, false);
      }
      PublishWarnings(logged);
      ReplyWhenIdle(request);
      return;
    }
    // A run: the keys the user held while picking the script first.
    if (!runtime->loader().FindScript(words[1])) {
      Reply(request, Refusal(400, "No script '" + words[1] + "' is loaded."));
      return;
    }
    if (request->shift != shift_down || request->control != control_down) {
      const std::string keys = request->shift && request->control ? "shift+ctrl"
                               : request->shift                   ? "shift"
                               : request->control                 ? "ctrl"
                                                                  : "none";
      player->PlayLine(Line({"keys", keys}));
      Record({"keys", keys}, false);
      shift_down = request->shift;
      control_down = request->control;
    }
    Record(words, false);
    {
      std::lock_guard lock(mutex);
      running = words[1];
      cancel_requested = false;
    }
    ui->StartRun();
    ReplyWhenIdle(request);
    try {
      player->PlayLine(Line(words));
    } catch (...) {
      ui->EndRun();
      std::lock_guard lock(mutex);
      running.clear();
      progress = nullptr;
      throw;
    }
    ui->EndRun();
    std::lock_guard lock(mutex);
    running.clear();
    progress = nullptr;
  } catch (const Error& e) {
    std::lock_guard lock(mutex);
    // "page: " is the player's origin of the line; the page knows what it sent.
    std::string message = e.description();
    if (message.rfind("page: ", 0) == 0) message.erase(0, 6);
    last_error = message;
    if (awaiting == request) awaiting.reset();
    // A run may fail after its request was answered (the page then reads the failure
    // from the state).
    if (!request->answered) {
      request->answered = true;
      request->reply.set_value(Refusal(400, message));
    }
  }
}

// Undo: the recorded session without its last action that changed the workspace
// (with the dialog lines of a run), played again into a fresh workspace as `velmora
// play` would play it. What the session replays to is then exactly what the page
// shows; a script run again writes its files again.
WebReply WebWorkspace::Impl::UndoOnHost() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex);
    lines = session;
  }
  size_t cut = lines.size();
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].empty() || lines[i][0] == ' ' || OnlyMoves(lines[i])) continue;
    cut = i;
    break;
  }
  if (cut == lines.size()) return Refusal(409, "There is nothing to undo.");
  size_t end = cut + 1;
  const SessionVerb* form = FindSessionVerb("form");
  while (end < lines.size() && (lines[end].empty() || lines[end][0] == ' ' || VerbOf(lines[end]) == form)) {
    ++end;
  }
  const std::string undone = lines[cut];
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(cut), lines.begin() + static_cast<std::ptrdiff_t>(end));
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  // The new host replaces the old one whole: its workspace, documents and files.
  player.reset();
  runtime.reset();
  ui->StartRun();
  std::string failure;
  try {
    MakeRuntime();
    // A player of its own, whose progress observer plays the recorded Cancels back.
    SessionPlayer replay(*runtime, *ui, PlayerOptions());
    ui->replaying = true;
    replay.Play(ParseSession(text, "undo"));
  } catch (const Error& e) {
    failure = e.description();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  ui->replaying = false;
  ui->EndRun();
  // The page's player and progress window for what the user does next.
  try {
    if (!runtime) MakeRuntime();
    MakePlayer();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  shift_down = false;
  control_down = false;
  last_form.clear();
  {
    std::lock_guard lock(mutex);
    session = lines;
  }
  if (!failure.empty()) return Refusal(500, "Undoing \"" + undone + "\" failed: " + failure);
  return {200, {{"undone", undone}}};
}

// ---- WebWorkspace -------------------------------------------------------------------

WebWorkspace::WebWorkspace(Options options) : impl_(std::make_unique<Impl>()) {
  std::error_code ec;
  auto working = std::filesystem::canonical(options.workingFolder, ec);
  if (ec || !std::filesystem::is_directory(working)) {
    throw Error::PathNotFound("the working folder '" + options.workingFolder.string() + "' does not exist.",
                             options.workingFolder.string());
  }
  options.workingFolder = working;
  impl_->user_folders.push_back(working);
  std::filesystem::create_directories(VelmoraHome(), ec);
  auto home = std::filesystem::weakly_canonical(VelmoraHome(), ec);
  if (!ec) impl_->user_folders.push_back(home);
  for (const auto& extra : options.extraFolders) {
    auto folder = std::filesystem::canonical(extra, ec);
    if (!ec) impl_->user_folders.push_back(folder);
  }
  impl_->options = std::move(options);
  impl_->host = std::thread([impl = impl_.get()] { impl->HostMain(); });
  // The first state a page reads is the booted host's.
  for (;;) {
    {
      std::lock_guard lock(impl_->mutex);
      if (!impl_->busy || !impl_->last_error.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

WebWorkspace::~WebWorkspace() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Long work in a progress window ends at its next update, as with the user's Cancel.
    impl_->cancel_requested = true;
    for (auto& request : impl_->inbox) {
      request->answered = true;
      request->reply.set_value(Refusal(503, "The web workspace is closing."));
    }
    impl_->inbox.clear();
  }
  impl_->wake.notify_all();
  if (impl_->host.joinable()) impl_->host.join();
}

std::string WebWorkspace::WorkspaceJson() const {
  std::shared_ptr<const nlohmann::json> full;
  {
    std::lock_guard lock(impl_->mutex);
    full = impl_->workspace_full;
  }
  return full ? full->dump() : std::string("{}");
}

nlohmann::json WebWorkspace::Layout() const {
  std::lock_guard lock(impl_->mutex);
  nlohmann::json layout = impl_->layout;
  layout["version"] = impl_->version;
  return layout;
}

std::optional<std::string> WebWorkspace::PaneJson(const std::string& key) const {
  std::shared_ptr<const std::string> text;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->pane_texts.find(key);
    if (it == impl_->pane_texts.end()) return std::nullopt;
    text = it->second;
  }
  return *text;
}

std::string WebWorkspace::PanesJson(const std::string& keys) const {
  constexpr size_t kMostKeys = 1000;
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> found;
  {
    std::lock_guard lock(impl_->mutex);
    size_t start = 0;
    while (start <= keys.size() && found.size() < kMostKeys) {
      const size_t end = std::min(keys.find(',', start), keys.size());
      auto it = impl_->pane_texts.find(keys.substr(start, end - start));
      if (it != impl_->pane_texts.end()) found.emplace_back(it->first, it->second);
      start = end + 1;
    }
  }
  std::string json = "{";
  for (const auto& [key, text] : found) json += (json.size() > 1 ? ",\"" : "\"") + key + "\":" + *text;
  return json + "}";
}

// Work of the page's on the host thread, refused while long work keeps the host busy
// (its answer would come only when that work is done).
WebReply WebWorkspace::RunOnHost(std::function<WebReply()> task, bool changes) {
  auto request = std::make_shared<Impl::Request>();
  request->task = std::move(task);
  request->changes = changes;
  auto reply = request->reply.get_future();
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return Refusal(503, "The web workspace is closing.");
    // A script at work (no dialog of its open) holds the host until it is done.
    const bool working = !impl_->running.empty() && (impl_->busy || impl_->dialog.is_null());
    if (working || (changes && (!impl_->running.empty() || !impl_->dialog.is_null()))) {
      return Refusal(409, "The workspace is busy: wait for it, or finish the open dialog first.");
    }
    if (impl_->inbox.size() >= kMostWaitingRequests) {
      return Refusal(503, "Too many actions are waiting; try again when the workspace is idle.");
    }
    impl_->inbox.push_back(request);
  }
  impl_->wake.notify_all();
  if (reply.wait_for(impl_->options.replyWait) == std::future_status::ready) return reply.get();
  return {202, State()};
}

WebPicture WebWorkspace::RenderPane(int document, int pane, const std::string& format) {
  const auto refused = [](const WebReply& reply) { return WebPicture{reply.status, reply.body.dump(), "application/json"}; };
  if (format != "png" && format != "svg") return refused(Refusal(400, "A pane is drawn as png or svg."));
  const std::string type = format == "png" ? "image/png" : "image/svg+xml";
  WebReply reply = RunOnHost(
      [this, document, pane, format]() -> WebReply {
        const auto workspace = RunningWorkspace();
        const auto& documents = workspace->documents();
        if (document < 1 || static_cast<size_t>(document) > documents.size()) {
          return Refusal(404, "There is no document " + std::to_string(document) + ".");
        }
        const auto& panes = documents[static_cast<size_t>(document - 1)]->panes();
        if (pane < 1 || static_cast<size_t>(pane) > panes.size()) {
          return Refusal(404, "The document has no pane " + std::to_string(pane) + ".");
        }
        auto* graph = dynamic_cast<Graph*>(panes[static_cast<size_t>(pane - 1)].get());
        if (graph == nullptr) return Refusal(400, "Pane " + std::to_string(pane) + " is a text pane, not a chart.");
        // Drawn in a folder of its own that only this user can enter (made with a
        // name no one can guess and claim first), read back and removed.
        std::error_code ec;
        const auto temp = std::filesystem::temp_directory_path(ec);
        if (ec) return Refusal(500, "There is no folder for temporary files.");
        std::string name = (temp / "velmora-pane-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) return Refusal(500, "No folder for the picture can be made.");
        const std::filesystem::path folder(name);
        const auto path = folder / ("pane." + format);
        std::string bytes;
        std::string failure;
        try {
          RenderGraph(*graph, path);
          std::ifstream in(path, std::ios::binary);
          bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const Error& e) {
          failure = e.description();
        }
        std::filesystem::remove_all(folder, ec);
        if (!failure.empty()) return Refusal(500, failure);
        return {200, {{"picture", std::move(bytes)}}};
      },
      false);
  if (reply.status != 200) return refused(reply);
  return {200, reply.body["picture"].get<std::string>(), type};
}

WebReply WebWorkspace::Undo() {
  return RunOnHost([impl = impl_.get()] { return impl->UndoOnHost(); }, true);
}

nlohmann::json WebWorkspace::State() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->StateLocked();
}

nlohmann::json WebWorkspace::Scripts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->scripts;
}

std::optional<std::filesystem::path> WebWorkspace::UserPath(const std::string& given) const {
  return PathInFolders(given, impl_->options.workingFolder, impl_->user_folders);
}

namespace {

// One action's words checked and put in the form they are played and recorded in.
std::optional<WebReply> Prepare(const WebWorkspace& workspace, const nlohmann::json& list,
                                std::vector<std::string>& words, const SessionVerb*& found) {
  if (list.size() > kMostWords) return Refusal(400, "An action has at most " + std::to_string(kMostWords) + " words.");
  for (const auto& word : list) {
    if (!word.is_string()) return Refusal(400, "Every word of an action is a string.");
    const auto& text = word.get_ref<const std::string&>();
    if (text.size() > kLongestWord || text.find_first_of("\r\n", 0) != std::string::npos ||
        text.find('\0') != std::string::npos) {
      return Refusal(400, "A word of an action is one line of at most " + std::to_string(kLongestWord) + " characters.");
    }
    words.push_back(text);
  }
  words[0] = ToLowerAscii(words[0]);
  found = FindSessionVerb(words[0]);
  // The verbs of session files only (the workspace writes them itself, or they reach
  // past what the page shows) are no verbs of the page's.
  if (found == nullptr || found->page == PageUse::kNever) return Refusal(400, "Unknown verb '" + words[0] + "'.");
  const SessionVerb& rule = *found;
  if (auto fault = rule.ArityFault(words.size()); !fault.empty()) return Refusal(400, fault + ".");
  if (words.size() > rule.PageMaxWords()) {
    return Refusal(400, "'" + words[0] + "' has too many arguments: the page runs a script by its name alone.");
  }
  // What the user typed is in the user's own format; the numbers the page makes
  // itself (a dragged region, a zoom) are written with '.'. Both are played and
  // recorded in the user's format, which the recorded session names in its `locale`
  // line.
  for (size_t index = 1; index < words.size(); ++index) {
    if (!rule.IsNumberWord(index)) continue;
    std::string& text = words[index];
    std::optional<double> value = ParseNumber(text);
    if (!value) {
      double parsed = 0.0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
      if (ec == std::errc::result_out_of_range) return Refusal(400, "'" + text + "' is out of range.");
      if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) {
        return Refusal(400, "'" + text + "' is not a number.");
      }
      value = parsed;
      std::replace(text.begin(), text.end(), '.', DecimalSeparator());
    }
    if (!std::isfinite(*value) || std::abs(*value) > kLargestNumber) {
      return Refusal(400, "'" + text + "' is out of range.");
    }
  }
  if (words[0] == "open") {
    // Recorded and opened by their full paths, so the saved session replays from
    // anywhere: the run and each detector trace file (`adc TRACE`).
    for (size_t i = 1; i < words.size(); i += i == 1 ? 1 : 2) {
      if (i > 1 && ToLowerAscii(words[i]) != "adc") continue;
      const size_t at = i == 1 ? 1 : i + 1;
      if (at >= words.size()) break;  // the player says what is missing
      auto path = workspace.UserPath(words[at]);
      if (!path) return Outside(words[at]);
      words[at] = path->string();
    }
  }
  if (words[0] == "file" && ToLowerAscii(words.back()) != "cancel") {
    auto path = workspace.UserPath(words.back());
    if (!path) return Outside(words.back());
    // The scripts name files the system's way: a file of an emulated drive goes back
    // to them as "C:\folder\name".
    words.back() = SystemPath(*path);
  }
  return std::nullopt;
}

}  // namespace

WebReply WebWorkspace::Act(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("words") || !body["words"].is_array() || body["words"].empty()) {
    return Refusal(400, "An action is {\"words\": [verb, arguments...]}.");
  }
  auto request = std::make_shared<Impl::Request>();
  if (auto refusal = Prepare(*this, body["words"], request->words, request->rule)) return *refusal;
  // Further workspace actions played right after this one (a zoom of every linked
  // pane), answered once, when the last is done.
  if (body.contains("then")) {
    constexpr size_t kMostFollowing = 256;
    const auto& then = body["then"];
    if (!then.is_array() || then.size() > kMostFollowing || !ActsNow(*request->rule)) {
      return Refusal(400, "\"then\" lists at most " + std::to_string(kMostFollowing) +
                              " workspace actions after a workspace action.");
    }
    for (const auto& list : then) {
      std::vector<std::string> words;
      const SessionVerb* rule = nullptr;
      if (!list.is_array() || list.empty()) return Refusal(400, "An action is {\"words\": [verb, arguments...]}.");
      if (auto refusal = Prepare(*this, list, words, rule)) return *refusal;
      if (!ActsNow(*rule)) return Refusal(400, "\"then\" lists workspace actions only.");
      request->then.push_back(std::move(words));
    }
  }
  request->shift = body.value("shift", false);
  request->control = body.value("ctrl", false);
  const SessionVerb& rule = *request->rule;

  auto reply = request->reply.get_future();
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return Refusal(503, "The web workspace is closing.");
    // Refused now rather than played when the run is over, in a workspace the user
    // no longer expects.
    if (!impl_->running.empty() && (ActsNow(rule) || rule.kind == VerbKind::kRun)) {
      return Refusal(409, impl_->running + " is running: wait for it, or cancel its progress window.");
    }
    if (impl_->inbox.size() >= kMostWaitingRequests) {
      return Refusal(503, "Too many actions are waiting; try again when the workspace is idle.");
    }
    impl_->inbox.push_back(request);
  }
  impl_->wake.notify_all();
  if (reply.wait_for(impl_->options.replyWait) == std::future_status::ready) return reply.get();
  // Long work: the page follows the progress window through the state.
  WebReply busy{202, State()};
  return busy;
}


WebReply WebWorkspace::CancelProgress() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->progress.is_null()) return Refusal(409, "No progress window is open.");
  impl_->cancel_requested = true;
  return {200, impl_->StateLocked()};
}

std::string WebWorkspace::SessionText() const {
  std::lock_guard lock(impl_->mutex);
  std::string text = "# Recorded in the web workspace (velmora serve); replay with velmora play.\n";
  // The numbers were typed and recorded in the user's format; a replay reads them in
  // it on any machine. The "." format needs no line.
  if (DecimalSeparator() != '.') text += "locale " + SessionWord(impl_->locale) + "\n";
  for (const auto& line : impl_->session) text += line + "\n";
  return text;
}

WebReply WebWorkspace::SaveSession(const std::string& given, bool replace) {
  std::string name = given;
  // A plain name of one line: no folder, no climbing, nothing a listing or a terminal
  // would show differently from what the user typed.
  const bool control = std::any_of(name.begin(), name.end(), [](char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte < 0x20 || byte == 0x7F;
  });
  const bool plain = !name.empty() && name.size() <= 200 && !control &&
                     name.find_first_of("/\\:") == std::string::npos && name[0] != '.' &&
                     name.find("..") == std::string::npos;
  if (!plain) {
    return Refusal(400, "A session is saved under a plain file name in the working folder: no folder, no \"..\", "
                        "no control characters.");
  }
  if (name.size() < 8 || name.substr(name.size() - 8) != ".session") name += ".session";
  const auto path = impl_->options.workingFolder / name;
  std::error_code ec;
  if (!replace && std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
    WebReply exists = Refusal(409, "A session named '" + name + "' exists already; it is replaced only when asked "
                                   "(\"replace\": true).");
    exists.body["exists"] = name;
    return exists;
  }
  try {
    ReplaceFileAtomically(path.string(), SessionText(), MissingFolder::kRefuse);
  } catch (const Error& e) {
    return Refusal(500, e.description());
  }
  return {200, {{"saved", path.string()}}};
}

WebReply WebWorkspace::ListFolder(const std::string& folder) const {
  nlohmann::json entries = nlohmann::json::array();
  if (folder.empty()) {
    for (const auto& root : impl_->user_folders) entries.push_back({{"name", root.string()}, {"folder", true}});
    return {200, {{"folder", ""}, {"entries", entries}}};
  }
  auto path = UserPath(folder);
  if (!path) return Outside(folder);
  std::error_code ec;
  if (!std::filesystem::is_directory(*path, ec)) return Refusal(404, "'" + folder + "' is not a folder.");
  constexpr size_t kMostEntries = 5000;
  std::filesystem::directory_iterator it(*path, ec), end;
  for (; !ec && it != end && entries.size() < kMostEntries; it.increment(ec)) {
    const bool is_folder = it->is_directory(ec);
    nlohmann::json entry = {{"name", it->path().filename().string()}, {"folder", is_folder}};
    if (!is_folder) entry["size"] = it->file_size(ec);
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    if (a["folder"] != b["folder"]) return a["folder"].get<bool>();
    return a["name"].get<std::string>() < b["name"].get<std::string>();
  });
  return {200, {{"folder", path->string()}, {"entries", entries}}};
}

}  // namespace velmora::host
