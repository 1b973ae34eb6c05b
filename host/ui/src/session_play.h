#pragma once
// The session player's state while it plays, and its reading of a line's words: shared
// by the player (session_player.cpp) and the verbs' handlers (session_verbs.cpp).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/host/explore.h"
#include "velmora/framework/names.h"
#include "velmora/framework/number_locale.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/host/app/host_runtime.h"
#include "velmora/host/explore/components.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/platform/platform.h"
#include "velmora/host/ui/scripted_ui.h"
#include "velmora/host/ui/session.h"

namespace velmora::host {

// The player's own failures: a line it cannot carry out as written.
[[noreturn]] inline void Refuse(const std::string& what) { throw Error(err::kInvalidCall, what); }

// A number as the session writes it: with the decimal separator of the session's
// locale, which the player made the process's own for the play (the page's, in the
// web workspace).
inline double Number(const SessionLine& line, size_t index) {
  if (index >= line.words.size()) Refuse("'" + line.words[0] + "' needs more arguments");
  const std::string& text = line.words[index];
  if (auto value = ParseNumber(text)) return *value;
  std::string other = text;
  const char separator = DecimalSeparator();
  std::replace(other.begin(), other.end(), separator == '.' ? ',' : '.', separator);
  if (ParseNumber(other)) {
    Refuse("'" + text + "' is not a number: " +
           (separator == '.' ? std::string("a session without a 'locale' line writes its decimals with '.'")
                             : std::string("this session's locale writes its decimals with ','")));
  }
  Refuse("'" + text + "' is not a number");
}

inline int32_t Integer(const SessionLine& line, size_t index) {
  const double value = Number(line, index);
  // Range first: converting a double outside int32_t is undefined, and "pane 1e20"
  // must be refused, not turned into some pane.
  if (!(value >= INT32_MIN && value <= INT32_MAX) || value != static_cast<double>(static_cast<int32_t>(value))) {
    Refuse("'" + line.words[index] + "' is not a whole number");
  }
  return static_cast<int32_t>(value);
}

inline const std::string& Word(const SessionLine& line, size_t index) {
  if (index >= line.words.size()) Refuse("'" + line.words[0] + "' needs more arguments");
  return line.words[index];
}

struct SessionPlay {
  // A constructor of its own rather than C++20's parenthesised aggregate
  // initialisation, which the fuzz builds' clang does not have.
  SessionPlay(SessionPlayer& player_, HostRuntime& runtime_, ScriptedUi& ui_, SessionOptions options_)
      : player(player_), runtime(runtime_), ui(ui_), options(std::move(options_)) {}

  SessionPlayer& player;
  HostRuntime& runtime;
  ScriptedUi& ui;
  SessionOptions options;
  std::string form;  // the address of form actions (`form` verb)
  std::vector<std::string> progress;
  std::vector<std::string> log;  // SessionPlayer::Log
  int pending_cancels = 0;

  // The numbers of a session file are read and the scripts' dialogs parse and show
  // theirs in the session's format for as long as it plays, not in the user's: the
  // "." format unless a `locale` line names another. Restored when the player ends.
  std::optional<ScopedDecimalSeparator> number_format;
  bool acted = false;  // a line other than `locale` was played

  std::shared_ptr<Workspace> workspace() { return RunningWorkspace(); }

  // What a reader found wrong with a run it read: logged, and told at once to whoever
  // watches the play (the run still plays; the results may lack what was lost).
  void Warn(const std::string& what) {
    log.push_back("warning: " + what);
    if (options.warned) options.warned(log.back());
  }

  // `locale NAME`: the locale the session's numbers were written in.
  void UseLocale(const std::string& name) {
    if (!number_format) Refuse("'locale' belongs in a session file; here numbers are written in your own format");
    if (acted) Refuse("'locale' comes before the session's first action: it says how all of its numbers are written");
    if (name.empty()) Refuse("'locale' needs the name of a locale, such as de_DE.UTF-8");
    const auto point = LocaleDecimalPoint(name);
    if (!point) {
      Refuse("the session was written in the locale " + name +
             ", which this machine does not have ('locale -a' lists the ones it has)");
    }
    if (*point != "." && *point != ",") {
      Refuse("the locale " + name + " writes decimals with '" + *point + "'; the scripts read '.' or ','");
    }
    SetDecimalSeparator((*point)[0]);
  }

  std::shared_ptr<Document> ActiveDocument() {
    auto document = workspace()->ActiveDocument();
    if (!document) Refuse("no document is open (use 'open' first)");
    return document;
  }

  std::shared_ptr<Graph> ActiveGraph() {
    auto graph = std::dynamic_pointer_cast<Graph>(ActiveDocument()->ActivePane().shared());
    if (!graph) Refuse("the active pane is not a graph");
    return graph;
  }

  // The data source of the active graph's active trace: what xic and spectrum extract from.
  DataSource& ActiveSource() {
    auto trace = ActiveGraph()->traces().ActiveTrace();
    if (!trace || !trace->DataObject()) Refuse("the active trace shows no data");
    auto* source = dynamic_cast<DataSource*>(trace->DataObject().get());
    if (!source || source->VdatFileName().empty()) Refuse("the active trace does not come from a data file");
    return *source;
  }

  // Paths in a session are the system's: a drive path ("C:\Data\run.mzML") goes through
  // the path resolver like every other path of the host. A relative path names a file
  // beside the session file, so that a session plays alike from any working folder;
  // one that is not there is looked up from the working folder, as a value given on
  // the command line (--set RUN=runs/a.mzML) is written.
  // A path that names no file is the one beside the session, which the error names.
  std::string DataPath(const std::string& given) const { return ExistingDataPath(given).value_or(Beside(given)); }

  std::optional<std::string> ExistingDataPath(const std::string& given) const {
    const std::string resolved = ResolvePath(Expand(given));
    const std::filesystem::path path(resolved);
    if (!path.is_absolute() && !options.base_folder.empty()) {
      const auto beside = (options.base_folder / path).lexically_normal();
      if (std::filesystem::exists(beside)) return beside.string();
    }
    if (std::filesystem::exists(path)) return resolved;
    return std::nullopt;
  }

  std::string Beside(const std::string& given) const {
    const std::string resolved = ResolvePath(Expand(given));
    const std::filesystem::path path(resolved);
    if (path.is_absolute() || options.base_folder.empty()) return resolved;
    return (options.base_folder / path).lexically_normal().string();
  }

  // A relative path typed into a script's file dialog: the file beside the session
  // file when there is one (an open dialog's answer), else the text as typed (a save
  // dialog's new file, a drive path "C:\a.txt" that the script resolves itself).
  std::string DialogPath(const std::string& given) const {
    const std::filesystem::path path(given);
    if (given.empty() || IsDrivePath(given) || path.is_absolute() || options.base_folder.empty()) return given;
    const auto beside = (options.base_folder / path).lexically_normal();
    return std::filesystem::exists(beside) ? beside.string() : given;
  }

  Variant RunArgument(const std::string& word) const {
    const std::string lower = ToLowerAscii(word);
    if (lower == "true") return Variant(true);
    if (lower == "false") return Variant(false);
    if (auto number = ParseNumber(word)) return Variant(*number);
    // A text naming a file is that file, looked up as a data path; any other text is
    // passed as written ($OUT/NAME and drive paths made paths of this machine).
    return Variant(ExistingDataPath(word).value_or(ResolvePath(Expand(word))));
  }

  std::filesystem::path OutputPath(const std::string& given) const {
    std::filesystem::path path(ResolvePathForWriting(Expand(given)));
    return path.is_absolute() ? path : options.output_folder / path;
  }

  // "$OUT/NAME" is NAME in the output folder, so what a script writes there (a result
  // file, its tables) is kept with the pictures of the same run; "$DATA/NAME" is NAME
  // in the current project's data folder, where the scripts list data files.
  std::string Expand(const std::string& given) const {
    auto under = [&](std::string_view prefix) {
      return given.size() > prefix.size() && given.compare(0, prefix.size(), prefix) == 0 &&
             (given[prefix.size()] == '/' || given[prefix.size()] == '\\');
    };
    if (under("$OUT")) {
      return (std::filesystem::absolute(options.output_folder) / given.substr(5)).lexically_normal().string();
    }
    if (under("$DATA")) {
      const std::filesystem::path data(NewProjectPaths()->DataFolder(""));
      return (data / given.substr(6)).lexically_normal().string();
    }
    return given;
  }

  // A file that `import` or `join` writes: its folder is made when missing (the
  // output folder comes with the first save, a project's data folder is missing in a
  // fresh home).
  std::filesystem::path Destination(const std::string& given) const {
    auto path = OutputPath(given);
    std::error_code ignored;  // a folder that cannot be made fails where the file is written
    std::filesystem::create_directories(path.parent_path(), ignored);
    return path;
  }
};

}  // namespace velmora::host
