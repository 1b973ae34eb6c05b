#pragma once
// Session files: the user's macro language and the tests' fixture language.
//
// One action per line; `#` starts a comment (outside quotes); arguments holding blanks
// are quoted with "..." (a doubled "" inside stands for one quote). docs/sessions.md
// describes every verb. A session drives the real host: it opens data into the
// Explore workspace, selects regions, extracts chromatograms and spectra, runs scripts
// by Script-menu name or ProgID with their dialogs and message boxes answered from a
// queue (ScriptedUi), and saves pictures, the workspace as JSON, text panes and the
// transcript.
//
// Numbers are written in the format of the locale that a first `locale NAME` line
// names (none: "." as decimal separator), whatever the locale the session plays in.
//
// Every verb, its words and what it does: session_verbs.h, the table the player plays by.
//
// Failures raise velmora::Error naming the file and line ("run.session:12: ..."):
// a verb or argument the player does not know, a script or data failure, a queued
// action a run left unused, a form or box that met nothing queued, a failed expect.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
class ScriptedUi;
}

namespace velmora::host {

class HostRuntime;
class Workspace;
struct SessionPlay;

struct SessionLine {
  std::vector<std::string> words;  // verb first
  std::string origin;              // "file.session:12"
};

// Splits a session text into lines of words. Raises 5 (with the origin) for an
// unterminated quote.
std::vector<SessionLine> ParseSession(std::string_view text, const std::string& file_name);

struct SessionOptions {
  // Relative data paths are looked up here after the working folder (the session
  // file's folder when playing a file).
  std::filesystem::path base_folder;
  // Where `save` writes, and relative `save DIR` paths start.
  std::filesystem::path output_folder = ".";
  // A session file states the locale its numbers were written in (a `locale` line;
  // none: the "." format) and plays in it: for as long as the player lives, the
  // process's decimal separator, which the scripts' dialogs parse and show numbers
  // with, is the session's, and the user's comes back when it ends. The web workspace
  // plays what its user does in the user's own format instead.
  bool users_own_format = false;
  // Told each warning the session log takes ("warning: ..."): what a reader found
  // wrong with a run it opened or imported. `velmora play` writes them on its stderr,
  // which a batch keeps as the run's velmora.log.
  std::function<void(const std::string&)> warned;
};

class SessionPlayer {
 public:
  // Plays into the running host: `runtime` gives the plug-ins and the Ui (a ScriptedUi).
  SessionPlayer(HostRuntime& runtime, ScriptedUi& ui, SessionOptions options);
  ~SessionPlayer();

  void Play(const std::vector<SessionLine>& lines);
  void PlayLine(const SessionLine& line);
  // Writes into `folder`: document<N>.png and .svg, workspace.json, one text file per
  // text pane (document<N>_pane<M>.txt), transcript.txt and progress.txt.
  void Save(const std::filesystem::path& folder);

  // What the session did so far, one line per action, for the log.
  const std::vector<std::string>& Log() const noexcept;

 private:
  std::unique_ptr<SessionPlay> state_;
};

// Words that stand for values given when the session is played: a word that is
// exactly `$NAME` (NAME of capital letters, digits and '_') becomes the value of NAME,
// `$OUT` the output folder. The session is split into words first, so a value with
// blanks, quotes or `#` in it stays one word and never changes what a line does.
// `$OUT/NAME` and `$DATA/NAME` keep their meaning as paths (docs/sessions.md).
// A line `default NAME VALUE` gives NAME the value VALUE when the player is given
// none (so a template plays on its own); such lines are taken out of `lines`.
// Raises 5 naming the line for a `$NAME` word whose value was not given.
void SubstituteValues(std::vector<SessionLine>& lines, const std::map<std::string, std::string>& values);

struct PlayFileOptions {
  std::filesystem::path plugin_folder;  // empty: VELMORA_PLUGIN_PATH or the build's
  std::map<std::string, std::string> values;  // `$NAME` words (SubstituteValues)
  // A run of a batch: SampleStart(file, 1) of every script that declares it before
  // the first line, SampleEnd(file, 1) after the last (also when a line failed), as
  // an acquisition batch calls them around each sample.
  std::optional<std::string> sample_file;
  std::function<void(const std::string&)> warned;  // SessionOptions::warned
};

// `velmora play SESSION -o OUT`: boots a host with a ScriptedUi, plays the file,
// saves into OUT at each `save` and once more at the end. Returns normally when the
// session ran to its end; raises the first failure otherwise (after saving what
// there is to OUT/failed/, so the state that failed can be looked at).
void PlaySessionFile(const std::filesystem::path& session, const std::filesystem::path& output,
                     const std::filesystem::path& plugin_folder = {});
void PlaySessionFile(const std::filesystem::path& session, const std::filesystem::path& output,
                     const PlayFileOptions& options);

}  // namespace velmora::host
