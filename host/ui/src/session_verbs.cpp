// Each session verb's handler, and the one table of verbs (session_verbs.h) that the
// player plays by, the reader of session files checks by and the web workspace refuses by.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/names.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/ui_events.h"
#include "velmora/host/acquisition/method_command.h"
#include "velmora/host/data/join.h"
#include "velmora/host/ui/session_verbs.h"
#include "session_acquisition.h"
#include "session_play.h"

namespace velmora::host {

namespace {

// A gesture on the form the `form` line named, for the driver to apply during the run.
void Queue(SessionPlay& s, const SessionLine& line, FormAction action) {
  // The action goes to the form most recently named by a `form` line since the last `run`, which
  // clears it. The line's origin travels with it, so a gesture that fails during the run names its
  // session line.
  s.ui.Enqueue(s.form, std::move(action), line.origin);
}

// ---- the verbs: each checked against its table entry (arity, numbers) before its
// handler plays it ----

// The value a template's $NAME has when none is given: taken when the file was read
// (SubstituteValues), which leaves no such line to play.
void PlayDefault(SessionPlay&, const SessionLine&) {}

// Arity 2..2 guarantees words[1]. PlayLine marks the play as acted only for verbs other than
// `locale`, so several `locale` lines before the first action are each accepted and the last one
// sets the separator.
void PlayLocale(SessionPlay& s, const SessionLine& line) {
  s.UseLocale(line.words[1]);
}

// Defaults are sample 1 and experiment 0. Options are read in pairs from word 2. A key without its
// value is refused by Word or Integer, e.g. "open a.mzML sample" needs more arguments. A repeated
// `sample` or `experiment` keeps its last value, while each `adc` adds a trace.
void PlayOpen(SessionPlay& s, const SessionLine& line) {
  // open PATH [sample N] [experiment E|all] [adc TRACE]...
  int32_t sample = 1;
  int32_t experiment = 0;
  std::vector<std::string> traces;
  for (size_t i = 2; i < line.words.size(); i += 2) {
    const std::string key = ToLowerAscii(line.words[i]);
    if (key == "sample") {
      sample = Integer(line, i + 1);
    } else if (key == "experiment") {
      // "all" in any case becomes -1; any other value must be a whole number.
      experiment = ToLowerAscii(Word(line, i + 1)) == "all" ? -1 : Integer(line, i + 1);
    } else if (key == "adc") {
      // Each trace path is resolved as a data path: beside the session file first, then from the
      // working folder.
      traces.push_back(s.DataPath(Word(line, i + 1)));
    } else {
      Refuse("'open' takes 'sample N', 'experiment E|all' and 'adc TRACE', not '" + line.words[i] + "'");
    }
  }
  // The run's own path is resolved only after every option has been read, so a bad option is
  // refused before any file is looked up.
  std::string path = s.DataPath(Word(line, 1));
  if (!traces.empty()) {
    // An explicit "sample 1" passes, because only a value other than 1 is refused.
    if (sample != 1) Refuse("'open' with 'adc' attaches the traces to a run of one sample; leave out 'sample'");
    // The run is replaced by the freshly built .vdat in the output folder, which holds the run's
    // first sample with the traces attached. The sample number 1 and the experiment are then
    // applied to that file.
    path = ImportWithDetectorTraces(path, traces, s.options.output_folder, s.ui).string();
  }
  std::vector<std::string> warnings;
  // The reader's complaints do not stop the play: each one is logged with a "warning: " prefix and
  // passed to whoever watches through options.warned.
  s.workspace()->OpenSample(path, sample, experiment, &warnings);
  for (const auto& warning : warnings) s.Warn(warning);
}

void PlayXic(SessionPlay& s, const SessionLine& line) {
  // xic START END: the XIC of the active trace's file, sample and experiment
  DataSource& source = s.ActiveSource();
  // PlayLine has already checked both words as numbers in order, so these reads cannot refuse. An
  // equal START and END is accepted.
  const double start = Number(line, 1);
  const double end = Number(line, 2);
  if (end < start) {
    Refuse("the m/z range " + line.words[1] + " to " + line.words[2] + " is reversed: the lower m/z comes first");
  }
  auto xic = MakeRef<ChromatogramObject>();
  xic->VdatFileName(source.VdatFileName());
  // A negative experiment index on the active source is passed as 0.
  xic->SetToXIC(source.SampleIndex(), 0, std::max(source.ExperimentIndex(), 0), start, end);
  Ref<Object> window;
  s.ActiveDocument()->ShowDataInWindow(Ref<SpectrumData>(xic), 0, window);
}

void PlaySpectrum(SessionPlay& s, const SessionLine& line) {
  // spectrum TIME [END] in minutes: one scan, or the sum over [TIME, END]
  DataSource& source = s.ActiveSource();
  double start = Number(line, 1);
  // A lone TIME gives the range [TIME, TIME]. The reversed-range check below can therefore fire
  // only when END is given, which is when words[2] exists.
  double end = line.words.size() > 2 ? Number(line, 2) : start;
  if (end < start) {
    Refuse("the time range " + line.words[1] + " to " + line.words[2] + " is reversed: the earlier time comes first");
  }
  // Snapping to a scan is done only for a single TIME, never for a summed range.
  if (line.words.size() == 2) {
    // One scan: the chromatogram's point nearest to TIME is a scan of its
    // experiment, also before the run's first scan or past its last.
    auto trace = s.ActiveGraph()->traces().ActiveTrace();
    // ActiveSource has already refused a missing trace or one without data, so the dereference
    // holds. A trace that is not a chromatogram keeps TIME exactly as written.
    if (auto* chromatogram = dynamic_cast<ChromatogramData*>(trace->DataObject().get())) {
      const int32_t nearest = chromatogram->XToIndex(start, 1);
      // An index below 1 leaves TIME as written. Otherwise both ends become the scan's own time.
      if (nearest >= 1) start = end = chromatogram->XValue(nearest);
    }
  }
  auto spectrum = MakeRef<SpectrumObject>();
  spectrum->VdatFileName(source.VdatFileName());
  // Session times are in minutes and are converted to seconds as floats: 2.5 becomes 150.
  spectrum->SelectSpectrum(source.SampleIndex(), 0, std::max(source.ExperimentIndex(), 0),
                           static_cast<float>(start * 60.0), static_cast<float>(end * 60.0));
  Ref<Object> window;
  s.ActiveDocument()->ShowDataInWindow(Ref<SpectrumData>(spectrum), 0, window);
}

void PlaySelect(SessionPlay& s, const SessionLine& line) {
  const double x1 = Number(line, 1);  // read in order, so a refusal names the first bad one
  const double x2 = Number(line, 2);
  s.ActiveGraph()->Selections()->AddSelection(x1, x2);
}

void PlayClearSelections(SessionPlay& s, const SessionLine&) {
  s.ActiveGraph()->Selections()->ClearSelections();
}

void PlayZoom(SessionPlay& s, const SessionLine& line) {
  const double x1 = Number(line, 1);
  const double x2 = Number(line, 2);
  auto axis = s.ActiveGraph()->graphArea()->XAxis();
  // Either order is accepted: "zoom 500 200" shows 200 to 500. `select` instead passes X1 and X2
  // exactly as written.
  axis->RangeStart(std::min(x1, x2));
  axis->RangeEnd(std::max(x1, x2));
}

// The pane of the document that the line's first number names (from 1), from 0.
size_t PaneOf(const Document& document, const SessionLine& line) {
  // Integer refuses "1.5" and out-of-range values before the bounds check runs.
  const int32_t index = Integer(line, 1);
  // Panes are counted from 1 in the session. With 2 panes, "pane 3" is refused as "the document
  // has 2 panes, not 3", and "pane 2" returns 1.
  if (index < 1 || static_cast<size_t>(index) > document.panes().size()) {
    Refuse("the document has " + std::to_string(document.panes().size()) + " panes, not " + line.words[1]);
  }
  return static_cast<size_t>(index - 1);
}

void PlayPane(SessionPlay& s, const SessionLine& line) {
  auto document = s.ActiveDocument();
  document->Activate(PaneOf(*document, line));
}

void PlayDocument(SessionPlay& s, const SessionLine& line) {
  // The same rule as PaneOf applies, counted over the workspace's documents.
  const int32_t index = Integer(line, 1);
  const auto& documents = s.workspace()->documents();
  if (index < 1 || static_cast<size_t>(index) > documents.size()) {
    Refuse("there are " + std::to_string(documents.size()) + " documents, not " + line.words[1]);
  }
  s.workspace()->Activate(documents[static_cast<size_t>(index - 1)]);
}

void PlayTrace(SessionPlay& s, const SessionLine& line) {
  auto graph = s.ActiveGraph();
  const int32_t index = Integer(line, 1);
  // The number is bounded by the graph's trace count, counted from 1.
  if (index < 1 || index > graph->traces().Count()) {
    Refuse("the graph has " + std::to_string(graph->traces().Count()) + " traces, not " + line.words[1]);
  }
  graph->ActivePaneIndex(index);
}

void PlayClosePane(SessionPlay& s, const SessionLine& line) {
  auto document = s.ActiveDocument();
  document->ClosePane(PaneOf(*document, line));
}

void PlayAddPane(SessionPlay& s, const SessionLine&) {
  s.ActiveDocument()->AddPaneBelowActive();
}

void PlayLabel(SessionPlay& s, const SessionLine& line) {
  // label TEXT X Y [vertical]: on the active trace
  auto trace = s.ActiveGraph()->traces().ActiveTrace();
  if (!trace) Refuse("the graph has no active trace");
  // PlayLine already checked X and Y in order, so the unspecified order in which these two
  // arguments are evaluated cannot change which refusal appears. The returned index is used to
  // reach the new label below.
  const int32_t index = trace->Labels()->AddLabel(line.words[1], Number(line, 2), Number(line, 3));
  if (line.words.size() == 5) {
    if (ToLowerAscii(line.words[4]) != "vertical") Refuse("'label' ends with 'vertical' or nothing");
    trace->Labels()->Item(index)->Orientation(1);
  }
}

void PlayMarker(SessionPlay& s, const SessionLine& line) {
  auto trace = s.ActiveGraph()->traces().ActiveTrace();
  if (!trace) Refuse("the graph has no active trace");
  trace->Markers()->AddMarker(Number(line, 1));
}

void PlayKeys(SessionPlay& s, const SessionLine& line) {
  const std::string keys = ToLowerAscii(line.words[1]);
  // The words are compared after lowercasing, so "Shift+Ctrl" is accepted; "control" is a synonym
  // for "ctrl". The two flags passed are shift and then ctrl.
  if (keys == "none") {
    s.ui.SetModifiers(false, false);
  } else if (keys == "shift") {
    s.ui.SetModifiers(true, false);
  } else if (keys == "ctrl" || keys == "control") {
    s.ui.SetModifiers(false, true);
  } else if (keys == "shift+ctrl" || keys == "ctrl+shift") {
    s.ui.SetModifiers(true, true);
  } else {
    Refuse("'keys' takes shift, ctrl, shift+ctrl or none");
  }
}

void PlayRegistry(SessionPlay&, const SessionLine& line) {
  // registry HKEY_LOCAL_MACHINE|HKEY_CURRENT_USER KEY VALUE TEXT: a string value
  // of the machine the session plays on, as an installer would have left it.
  const std::string root_name = ToLowerAscii(line.words[1]);
  // HKEY_LOCAL_MACHINE is the starting choice. It is kept for "hkey_local_machine" or "hklm" in
  // any case, switched by the current-user names, and any other word is refused.
  RegistryRoot root = RegistryRoot::LocalMachine;
  if (root_name == "hkey_current_user" || root_name == "hkcu") {
    root = RegistryRoot::CurrentUser;
  } else if (root_name != "hkey_local_machine" && root_name != "hklm") {
    Refuse("'registry' takes HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, not '" + line.words[1] + "'");
  }
  RegKey key;
  int32_t result = CreateRegKey(root, line.words[2], reg::kWriteRights, key);
  // The value is written only when the key could be created or opened, so the code reported below
  // is from whichever step failed first.
  if (result == reg::kSuccess) result = SetRegValue(key, line.words[3], reg::kSz, Variant(line.words[4]));
  if (result != reg::kSuccess) {
    Refuse("the registry value " + line.words[3] + " of " + line.words[2] + " cannot be written (code " +
           std::to_string(result) + ")");
  }
}

void PlayRun(SessionPlay& s, const SessionLine& line) {
  // run NAME [MEMBER [ARG...]]: the member defaults to ProcessActive. Arguments
  // are true/false, numbers (with '.') or text; a text naming an existing file is
  // looked up like a data path.
  const std::string member = line.words.size() > 2 ? line.words[2] : "ProcessActive";
  std::vector<Variant> args;
  for (size_t i = 3; i < line.words.size(); ++i) args.push_back(s.RunArgument(line.words[i]));
  try {
    s.runtime.RunScript(line.words[1], member, std::move(args));
  } catch (const Error& e) {
    // ScriptedUi's own failures, such as an action the form could not take, end the session. Any
    // other error from the script is shown as a critical message box, and the play goes on.
    if (e.number() == ScriptedUi::kRunFailed) throw;
    // A creation failure counts as a refusal only when the loader has no script of that name;
    // otherwise it is a script fault shown to the user.
    if (e.number() == err::kCannotCreate && !s.runtime.loader().FindScript(line.words[1])) {
      Refuse("no script '" + line.words[1] + "' is loaded");
    }
    // What escapes a script's member reaches the host, which tells the user.
    s.ui.MsgBox(e.description(), mb::kCritical, "Velmora");
  }
  // This runs after any caught error too. Clearing the form afterwards means the next run's
  // actions need their own `form` line.
  s.ui.ExpectFinished();
  s.form.clear();
}

void PlayForm(SessionPlay& s, const SessionLine& line) {
  // This only records the name. Later form lines pass it to the UI through Queue.
  s.form = line.words[1];
}

void PlaySet(SessionPlay& s, const SessionLine& line) {
  Queue(s, line, action::Set{line.words[1], line.words[2]});
}

void PlayClick(SessionPlay& s, const SessionLine& line) {
  action::Click click{line.words[1]};
  // Two words give the plain click that action::Click holds by default. A third word picks the
  // right button or a double click, in any case.
  if (line.words.size() == 3) {
    const std::string how = ToLowerAscii(line.words[2]);
    if (how == "right") {
      click.button = mouse_button::kRight;
    } else if (how == "double") {
      click.doubleClick = true;
    } else {
      Refuse("'click' ends with 'right', 'double' or nothing");
    }
  }
  Queue(s, line, click);
}

void PlayCheck(SessionPlay& s, const SessionLine& line) {
  // Without a value the box is checked. Integer refuses fractions, and only 0 or 1 passes.
  const int32_t value = line.words.size() > 2 ? Integer(line, 2) : 1;
  if (value != 0 && value != 1) Refuse("'check' takes 0 or 1");
  Queue(s, line, action::Check{line.words[1], static_cast<int16_t>(value)});
}

void PlayChoose(SessionPlay& s, const SessionLine& line) {
  Queue(s, line, action::Choose{line.words[1], line.words[2]});
}

void PlayMenu(SessionPlay& s, const SessionLine& line) {
  Queue(s, line, action::MenuItem{line.words[1]});
}

void PlayKey(SessionPlay& s, const SessionLine& line) {
  Queue(s, line, action::Key{line.words[1], line.words[2]});
}

void PlayGrid(SessionPlay& s, const SessionLine& line) {
  action::GridCell cell;
  cell.control = line.words[1];
  cell.row = Integer(line, 2);
  cell.col = Integer(line, 3);
  // Without TEXT the cell keeps action::GridCell's default text.
  if (line.words.size() == 5) cell.text = line.words[4];
  Queue(s, line, cell);
}

void PlayClose(SessionPlay& s, const SessionLine& line) {
  Queue(s, line, action::Close{});
}

void PlayAnswer(SessionPlay& s, const SessionLine& line) {
  // Without a BUTTON the answer is OK. A button word that ParseMsgBoxResult does not know is
  // refused.
  MsgBoxResult button = MsgBoxResult::OK;
  if (line.words.size() > 2) {
    auto parsed = ParseMsgBoxResult(line.words[2]);
    if (!parsed) Refuse("'" + line.words[2] + "' is not a message box button");
    button = *parsed;
  }
  s.ui.QueueAnswer(action::Answer{line.words[1], button}, line.origin);
}

void PlayInput(SessionPlay& s, const SessionLine& line) {
  std::optional<std::string> text = line.words[2];
  // "cancel" in any case answers as a cancelled input, so that exact word cannot be typed as the
  // text.
  if (ToLowerAscii(line.words[2]) == "cancel") text.reset();
  s.ui.QueueAnswer(action::Input{line.words[1], text}, line.origin);
}

void PlayFile(SessionPlay& s, const SessionLine& line) {
  // With three words, word 1 is the dialog's title; with two, the title is empty.
  const std::string title = line.words.size() == 3 ? line.words[1] : std::string();
  std::string path = line.words.back();
  // "cancel" becomes an empty path. Expand and DialogPath both return an empty path unchanged, so
  // the answer carries the empty path.
  if (ToLowerAscii(path) == "cancel") path.clear();
  // A path that Expand changes, meaning one under $OUT/ or $DATA/, is used expanded, and its
  // folder is made for the script to write into. Any other path goes through DialogPath's lookup
  // beside the session file.
  if (path != s.Expand(path)) {
    path = s.Expand(path);
    std::error_code ignored;  // a folder that cannot be made fails where the script writes
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  } else {
    path = s.DialogPath(path);
  }
  s.ui.QueueAnswer(action::File{title, path}, line.origin);
}

void PlayCancelProgress(SessionPlay& s, const SessionLine&) {
  // The progress observer set up by SessionPlayer uses up one pending cancel on each later
  // progress update, answering that update with a cancel.
  ++s.pending_cancels;
}

void PlayExpect(SessionPlay& s, const SessionLine& line) {
  // The four-word form is queued for the run that follows, as QueuesForARun decides. The
  // three-word form below checks the workspace at once.
  if (line.words.size() == 4) {
    // expect CONTROL PROPERTY VALUE: a property of a control of the form, as the user
    // sees it at this point of the run
    Queue(s, line, action::Expect{line.words[1], line.words[2], line.words[3]});
    return;
  }
  const std::string what = ToLowerAscii(line.words[1]);
  const std::string& value = line.words[2];
  auto count = [&](size_t actual) {
    // VALUE is read as a whole number only by the counting checks. Title, message, text and file
    // take it as plain text, and the table marks no number words for `expect`.
    const auto expected = static_cast<size_t>(Integer(line, 2));
    if (actual != expected) {
      Refuse("expected " + value + " " + what + ", found " + std::to_string(actual));
    }
  };
  if (what == "documents") {
    count(s.workspace()->documents().size());
  } else if (what == "panes") {
    count(s.ActiveDocument()->panes().size());
  } else if (what == "traces") {
    count(s.ActiveGraph()->traces().traces().size());
  } else if (what == "selections") {
    count(s.ActiveGraph()->selections().items().size());
  } else if (what == "labels") {
    size_t labels = 0;
    for (const auto& trace : s.ActiveGraph()->traces().traces()) labels += trace->labels().labels().size();
    count(labels);
  } else if (what == "title") {
    bool found = false;
    for (const auto& trace : s.ActiveGraph()->traces().traces()) {
      // A match of VALUE anywhere in any trace's title is enough.
      found = found || trace->Title().find(value) != std::string::npos;
    }
    if (!found) Refuse("no trace of the active graph has a title containing \"" + value + "\"");
  } else if (what == "message") {
    bool found = false;
    for (const auto& entry : s.ui.Transcript()) {
      const bool shown = entry.kind == TranscriptEntry::Kind::MsgBox || entry.kind == TranscriptEntry::Kind::Notice;
      // rfind at position 0 is a prefix test, applied only to message boxes and notices already in
      // the transcript.
      found = found || (shown && entry.text.rfind(value, 0) == 0);
    }
    if (!found) Refuse("no message box or notice began with \"" + value + "\"");
  } else if (what == "text") {
    auto pane = std::dynamic_pointer_cast<TextPaneObject>(s.ActiveDocument()->ActivePane().shared());
    if (!pane) Refuse("the active pane is not a text pane");
    if (pane->text().find(value) == std::string::npos) Refuse("the text pane does not contain \"" + value + "\"");
  } else if (what == "file") {
    // Either lookup suffices: a data path beside the session file or in the working folder, or a
    // path under the output folder.
    if (!std::filesystem::exists(s.DataPath(value)) && !std::filesystem::exists(s.OutputPath(value))) {
      Refuse("there is no file " + value);
    }
  } else {
    Refuse("'expect' checks documents, panes, traces, selections, labels, title, message, text or file");
  }
}

void PlaySave(SessionPlay& s, const SessionLine& line) {
  // DIR is taken relative to the output folder. Each save writes its files over an earlier save's
  // files in the same folder.
  s.player.Save(line.words.size() > 1 ? s.OutputPath(line.words[1]) : s.options.output_folder);
}

void PlayImport(SessionPlay& s, const SessionLine& line) {
  // import RUN -o DEST [--method NAME]: DEST relative to the output folder
  std::filesystem::path destination;
  std::string method;
  // Options come in pairs after RUN. Arity 4..6 leaves room for -o DEST and one --method NAME. A
  // repeated option keeps its last value, and an option without its value is refused by Word.
  for (size_t i = 2; i < line.words.size(); i += 2) {
    const std::string& option = line.words[i];
    if (option == "-o") {
      // Destination makes DEST's folder when it is missing, relative to the output folder.
      destination = s.Destination(Word(line, i + 1));
    } else if (option == "--method") {
      method = Word(line, i + 1);
    } else {
      Refuse("'import' takes -o DEST and --method NAME, not '" + option + "'");
    }
  }
  if (destination.empty()) Refuse("'import' needs -o DEST");
  // The per-sample log lines are added before the warnings, so the session log lists each sample
  // before what the reader found wrong.
  const auto imported = ImportIntoSession(s.DataPath(Word(line, 1)), destination, method);
  for (const auto& entry : imported.log) s.log.push_back(entry);
  for (const auto& warning : imported.warnings) s.Warn(warning);
}

void PlayJoin(SessionPlay& s, const SessionLine& line) {
  // join RUN RUN... -o DEST [--gap MINUTES] [--baseline COUNTS] [--name NAME]: as `velmora join`
  std::vector<std::string> runs;
  std::filesystem::path destination;
  data::JoinOptions options;
  // Each option takes the next word through ++i, and Word or Number refuses when that word is
  // missing. Any word that does not start with "--" and is not -o is a run, so runs and options
  // can be mixed in any order.
  for (size_t i = 1; i < line.words.size(); ++i) {
    const std::string& word = line.words[i];
    if (word == "-o") {
      destination = s.Destination(Word(line, ++i));
    } else if (word == "--gap") {
      // The table marks no number words for `join`, so this is where a bad number is refused.
      options.gap_minutes = Number(line, ++i);
    } else if (word == "--baseline") {
      options.baseline_counts = Number(line, ++i);
    } else if (word == "--name") {
      options.name = Word(line, ++i);
    } else if (word.rfind("--", 0) == 0) {
      Refuse("'join' takes -o DEST, --gap MINUTES, --baseline COUNTS and --name NAME, not '" + word + "'");
    } else {
      runs.push_back(s.DataPath(word));
    }
  }
  // Both checks come after the whole line is read, so "join" alone is refused for its missing runs
  // first.
  if (runs.empty()) Refuse("'join' needs the runs to join");
  if (destination.empty()) Refuse("'join' needs -o DEST");
  // JoinInto's summary lines go straight into the session log.
  for (auto& entry : data::JoinInto(runs, destination, options).summary) s.log.push_back(entry);
}

void PlayMethod(SessionPlay& s, const SessionLine& line) {
  // method new|show ...: what `velmora method` prints goes to a text pane below the
  // active pane, or to the transcript when no document is open
  const std::string text =
      acquisition::RunMethodCommand(std::vector<std::string>(line.words.begin() + 1, line.words.end()));
  // The workspace is asked directly, because s.ActiveDocument would refuse when no document is
  // open instead of falling back to a notice.
  if (s.workspace()->ActiveDocument()) {
    auto pane = s.ActiveDocument()->AddTextPaneBelowActive();
    pane->AppendText(text);
  } else {
    s.ui.Notice(text);
  }
}

// The one table of session verbs (session_verbs.h); docs/sessions.md lists the same.
constexpr SessionVerb kVerbs[] = {
    // name, usage, words min..max, number words, kind, from the page, handler
    {"locale", "locale NAME", 2, 2, 0, VerbKind::kSetup, PageUse::kNever, PlayLocale},
    {"default", "default NAME VALUE", 3, 3, 0, VerbKind::kSetup, PageUse::kNever, PlayDefault},
    {"open", "open PATH [sample N] [experiment E|all] [adc TRACE]...", 2, kAnyWords, 0, VerbKind::kWorkspace,
     PageUse::kAsSession, PlayOpen},
    {"xic", "xic START END", 3, 3, Words({1, 2}), VerbKind::kWorkspace, PageUse::kAsSession, PlayXic},
    {"spectrum", "spectrum TIME [END]", 2, 3, Words({1, 2}), VerbKind::kWorkspace, PageUse::kAsSession, PlaySpectrum},
    {"select", "select X1 X2", 3, 3, Words({1, 2}), VerbKind::kWorkspace, PageUse::kAsSession, PlaySelect},
    {"clear-selections", "clear-selections", 1, 1, 0, VerbKind::kWorkspace, PageUse::kAsSession, PlayClearSelections},
    {"zoom", "zoom X1 X2", 3, 3, Words({1, 2}), VerbKind::kWorkspace, PageUse::kAsSession, PlayZoom},
    {"pane", "pane N", 2, 2, Words({1}), VerbKind::kNavigation, PageUse::kAsSession, PlayPane},
    {"document", "document N", 2, 2, Words({1}), VerbKind::kNavigation, PageUse::kAsSession, PlayDocument},
    {"trace", "trace N", 2, 2, Words({1}), VerbKind::kNavigation, PageUse::kAsSession, PlayTrace},
    {"add-pane", "add-pane", 1, 1, 0, VerbKind::kWorkspace, PageUse::kAsSession, PlayAddPane},
    {"close-pane", "close-pane N", 2, 2, Words({1}), VerbKind::kWorkspace, PageUse::kAsSession, PlayClosePane},
    {"label", "label TEXT X Y [vertical]", 4, 5, Words({2, 3}), VerbKind::kWorkspace, PageUse::kAsSession, PlayLabel},
    {"marker", "marker X", 2, 2, Words({1}), VerbKind::kWorkspace, PageUse::kAsSession, PlayMarker},
    {"import", "import RUN -o DEST [--method NAME]", 4, 6, 0, VerbKind::kWorkspace, PageUse::kNever, PlayImport},
    // From one word: the handler names what is missing (the runs, -o DEST).
    {"join", "join RUN RUN... -o DEST [--gap MINUTES] [--baseline COUNTS] [--name NAME]", 1, kAnyWords, 0,
     VerbKind::kWorkspace, PageUse::kNever, PlayJoin},
    {"method", "method new NAME [options] | method show NAME", 1, kAnyWords, 0, VerbKind::kWorkspace, PageUse::kNever,
     PlayMethod},
    {"registry", "registry HKEY_LOCAL_MACHINE|HKEY_CURRENT_USER KEY VALUE TEXT", 5, 5, 0, VerbKind::kSetup,
     PageUse::kNever, PlayRegistry},
    {"keys", "keys shift|ctrl|shift+ctrl|none", 2, 2, 0, VerbKind::kNavigation, PageUse::kNever, PlayKeys},
    {"run", "run NAME [MEMBER [ARG...]]", 2, kAnyWords, 0, VerbKind::kRun, PageUse::kNameOnly, PlayRun},
    {"form", "form NAME", 2, 2, 0, VerbKind::kForm, PageUse::kNever, PlayForm},
    {"set", "set CONTROL TEXT", 3, 3, 0, VerbKind::kForm, PageUse::kAsSession, PlaySet},
    {"click", "click CONTROL [right|double]", 2, 3, 0, VerbKind::kForm, PageUse::kAsSession, PlayClick},
    {"check", "check CONTROL [0|1]", 2, 3, Words({2}), VerbKind::kForm, PageUse::kAsSession, PlayCheck},
    {"choose", "choose CONTROL ITEM", 3, 3, 0, VerbKind::kForm, PageUse::kAsSession, PlayChoose},
    {"menu", "menu ITEM", 2, 2, 0, VerbKind::kForm, PageUse::kAsSession, PlayMenu},
    {"key", "key CONTROL KEY", 3, 3, 0, VerbKind::kForm, PageUse::kAsSession, PlayKey},
    {"grid", "grid CONTROL ROW COL [TEXT]", 4, 5, Words({2, 3}), VerbKind::kForm, PageUse::kAsSession, PlayGrid},
    {"close", "close", 1, 1, 0, VerbKind::kForm, PageUse::kAsSession, PlayClose},
    {"answer", "answer TEXT [BUTTON]", 2, 3, 0, VerbKind::kAnswer, PageUse::kAsSession, PlayAnswer},
    {"input", "input PROMPT TEXT|cancel", 3, 3, 0, VerbKind::kAnswer, PageUse::kAsSession, PlayInput},
    {"file", "file [TITLE] PATH|cancel", 2, 3, 0, VerbKind::kAnswer, PageUse::kAsSession, PlayFile},
    {"cancel-progress", "cancel-progress", 1, 1, 0, VerbKind::kAnswer, PageUse::kNever, PlayCancelProgress},
    {"expect", "expect CONTROL PROPERTY VALUE | expect WHAT VALUE", 3, 4, 0, VerbKind::kCheck, PageUse::kNever,
     PlayExpect},
    {"save", "save [DIR]", 1, 2, 0, VerbKind::kSave, PageUse::kNever, PlaySave},
};

}  // namespace

// The count includes the verb itself. An empty string means the count fits: "xic 200", with 2
// words against a minimum of 3, needs more arguments.
std::string SessionVerb::ArityFault(size_t count) const {
  if (count < min_words) return "'" + std::string(name) + "' needs more arguments: " + std::string(usage);
  if (count > max_words) return "'" + std::string(name) + "' has too many arguments: " + std::string(usage);
  return {};
}

// The whole table is exposed in its written order.
std::span<const SessionVerb> SessionVerbs() { return kVerbs; }

// This is a linear search with exact, case-sensitive matching. The table's names are all
// lowercase, and the player and SubstituteValues lowercase the first word before looking it up.
const SessionVerb* FindSessionVerb(std::string_view name) {
  for (const auto& verb : kVerbs) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

// SessionPlayer::Play uses this to play each such line following a `run` before the `run` line
// itself, so that the actions are queued before the run's dialogs open.
bool QueuesForARun(const SessionVerb& verb, size_t words) {
  // `expect CONTROL PROPERTY VALUE` checks the open form at its point of the run;
  // `expect WHAT VALUE` checks the workspace once the run is over.
  return verb.kind == VerbKind::kForm || verb.kind == VerbKind::kAnswer || (verb.kind == VerbKind::kCheck && words == 4);
}

}  // namespace velmora::host
