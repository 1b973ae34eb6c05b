#pragma once
// WebWorkspace: one Explore workspace worked by hand from a browser page.
//
// The page's requests become the same actions a session line performs ("open",
// "xic", "select", "run", and the dialog verbs "set", "click", "answer", ...), played
// by the SessionPlayer on one host thread, so what a user does by hand is recorded as
// a session file that `velmora play` replays to the same workspace.json: in the
// user's number format, which the file names in a `locale` line, and with every
// field of a form written before the button that ends the form's work, so the
// replay does not depend on what the replaying home's dialogs remember.
//
// Threads. Every host object (workspace, plug-ins, forms) lives on the host thread,
// as the scripts are single-threaded. Request threads never touch them: they post an
// action and wait for its reply, and read snapshots (workspace JSON, the open dialog,
// the progress window) that the host thread publishes whenever it waits for the
// user. A run blocks the host thread while its member works; its dialogs and message
// boxes wait there for the page's next action (the web bridge), and a Cancel pressed
// in the page's progress window reaches the script as the progress window's cancel.
//
// Refusals. A request the workspace cannot carry out (unknown verb, wrong argument
// count, a number out of range, a path outside the user's folders, a dialog verb
// when no dialog is open) is answered with an error and changes nothing.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::host {

// What a request gets back: an HTTP status and a JSON body ({"error": "..."} when the
// request was refused).
struct WebReply {
  int status = 200;
  nlohmann::json body;
};

// A picture of one pane, as `velmora play` draws it: the file's bytes and its type,
// or a refusal.
struct WebPicture {
  int status = 200;
  std::string bytes;  // the PNG or SVG; {"error": ...} JSON when refused
  std::string type;
};

class WebWorkspace {
 public:
  struct Options {
    // The user's working folder: relative paths start there and the page's file
    // dialogs list it. Must exist.
    std::filesystem::path workingFolder;
    // Further folders the page may open files from (the folders of files named on
    // the command line). $VELMORA_HOME, with its emulated drives, always is one.
    std::vector<std::filesystem::path> extraFolders;
    std::filesystem::path pluginFolder;  // empty: the default plug-in folder
    // How long a request waits for its action to reach a point where the user acts
    // again; after that it is answered "busy" and the page follows the progress.
    std::chrono::milliseconds replyWait{std::chrono::seconds(5)};
  };

  explicit WebWorkspace(Options options);
  ~WebWorkspace();
  WebWorkspace(const WebWorkspace&) = delete;
  WebWorkspace& operator=(const WebWorkspace&) = delete;

  // What workspace.json holds, as of the last moment the host waited for the user.
  std::string WorkspaceJson() const;
  // The same workspace with each pane replaced by its key ({"key", "kind"}): the key
  // changes exactly when the pane's JSON does, so the page fetches and redraws only
  // the panes that changed.
  nlohmann::json Layout() const;
  // A pane's JSON (as workspace.json holds it) by its key, while the pane is shown.
  std::optional<std::string> PaneJson(const std::string& key) const;
  // Several panes at once, as a JSON object by key ("a,b,c"); keys no pane shown has
  // are left out.
  std::string PanesJson(const std::string& keys) const;
  // Pane `pane` of document `document` (1-based) drawn as `velmora play` draws it,
  // as "png" or "svg".
  WebPicture RenderPane(int document, int pane, const std::string& format);
  // Takes back the last workspace action: the session without it is played again
  // into a fresh workspace, and becomes the recorded session.
  WebReply Undo();
  // Busy or not, the open dialog (form, message box, input box, file dialog) with
  // everything the page draws, the progress window, the last run's failure, the
  // number of recorded session lines.
  nlohmann::json State() const;
  // The Script menu: the loaded scripts by their menu names.
  nlohmann::json Scripts() const;

  // One action, as a JSON object {"words": ["xic", "195.08", "195.09"]} (a session
  // line's words, verb first); a run may add "shift" and "ctrl" (the modifier keys
  // held while the user picked the script); a workspace action may add "then": more
  // workspace actions' words, played after it and answered once.
  WebReply Act(const nlohmann::json& request);
  // The Cancel button of the progress window.
  WebReply CancelProgress();

  // The session recorded so far, as a session file's text.
  std::string SessionText() const;
  // Writes it as `name` (a plain file name, ".session" added when missing) into the
  // working folder. A name with a folder, "..", or control characters is refused
  // (400); an existing session is replaced only when `replace` says so (409 otherwise).
  WebReply SaveSession(const std::string& name, bool replace = false);

  // The page's file dialog: the entries of a folder of the user's (empty: the list of
  // the user's folders). Refused outside them.
  WebReply ListFolder(const std::string& folder) const;

  // Whether `path` (absolute or relative to the working folder) lies in one of the
  // user's folders, with no ".." in it; the resolved path when it does.
  std::optional<std::filesystem::path> UserPath(const std::string& path) const;

 private:
  WebReply RunOnHost(std::function<WebReply()> task, bool changes);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::host
