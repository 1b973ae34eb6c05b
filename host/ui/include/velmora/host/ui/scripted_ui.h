#pragma once
// ScriptedUi: the Ui that tests, the CLI and session files install.
//
// A run is prepared by queueing what the user will do, then the script's member is
// called. Every modal form the script shows is loaded and driven from the front of
// the one queue until it unloads (or hides); message boxes, input boxes and file
// dialogs take their answers from the queue too. Everything the user would have
// seen is written to a transcript.
//
// The queue holds two sorts of actions:
//   - form actions, addressed to a form by its name ("frmMain") or its caption
//     ("S/NxstdDev"); an empty address means whichever form is open;
//   - answers (Answer, Input, File) for the boxes and dialogs the script opens.
//
// A session file maps onto this API one line to one call:
//
//   session verb                     API
//   form "NAME|CAPTION"              the `form` argument of the following Enqueue calls
//   set CONTROL TEXT                 action::Set{control, text}
//   click CONTROL [right|double]     action::Click{control, button, doubleClick}
//   check CONTROL [0|1]              action::Check{control, value}          (default 1)
//   choose CONTROL ITEM              action::Choose{control, item}          (item text or "#n")
//   menu ITEM                        action::MenuItem{item}
//   key CONTROL KEY                  action::Key{control, key}              ("Enter", "ctrl+A", "7")
//   grid CONTROL ROW COL [TEXT]      action::GridCell{control, row, col, text}
//   close                            action::Close{}
//   expect CONTROL PROPERTY VALUE    action::Expect{control, property, value}
//   answer "PREFIX" BUTTON           action::Answer{prefix, button}         (QueueAnswer)
//   input "PREFIX" TEXT|cancel       action::Input{prefix, text or nothing} (QueueAnswer)
//   file ["TITLE"] PATH|cancel       action::File{titlePrefix, path or ""}  (QueueAnswer)
//   keys shift|ctrl|shift+ctrl|none  SetModifiers(shift, control)           (immediate)
// CONTROL is "Name" or "Name(i)" for an element of a control array.
//
// Failures. A form left open with nothing queued, an action addressed to another
// form than the open one, a control or item that does not exist or that the user
// could not reach, a box with several buttons and no answer: each fails the run. The
// failure is raised as an Error (number kRunFailed) naming the form, the action and
// its origin, and is also kept (Failure()) because a script may catch errors and try
// to show them: once failed, every further call into the driver raises it again, so
// it always reaches the caller. Errors raised by the script's own handlers pass
// through unchanged; a modal form they escape from is unloaded without events.
//
// After the member returns, the caller checks ExpectFinished(): it raises when the
// run failed or when queued actions were never used.
//
// Single-threaded, like the scripts: every call comes from the thread that runs them.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/forms/control.h"
#include "velmora/framework/ui.h"

namespace velmora {

namespace action {
// Replaces a field's text (TextBox, editable ComboBox, FolderTree path) as a paste
// does: focus moves there, one Change.
struct Set {
  std::string control;
  std::string text;
};
// A click: button mouse_button::kLeft or kRight; doubleClick adds DblClick.
struct Click {
  std::string control;
  int16_t button = mouse_button::kLeft;
  bool doubleClick = false;
};
// Sets a check box to 0 or 1, or selects an option button (1).
struct Check {
  std::string control;
  int16_t value = 1;
};
// Picks a combo or list item, or a tab page, by its text or "#n" (0-based).
struct Choose {
  std::string control;
  std::string item;
};
// Clicks a menu item, by name ("mnuSaveAs" or "mnuFile(2)").
struct MenuItem {
  std::string item;
};
// Presses one key in a control (see user::ParseKey for the names).
struct Key {
  std::string control;
  std::string key;
};
// Clicks a grid cell and, with text, types it there and presses Enter.
struct GridCell {
  std::string control;
  int32_t row = 0;
  int32_t col = 0;
  std::optional<std::string> text;
  bool doubleClick = false;
};
// The window's close box (QueryUnload with mode 0, then Unload).
struct Close {};
// Checks a property of a control as the user sees it; a different value fails the
// run. Properties: Text, Caption, Value, Enabled, Visible, ListIndex, ListCount,
// Tab, Path, Rows, Cols, ToolTipText, List(i) and, for a grid, TextMatrix(r,c).
// (The session verb `expect CONTROL PROPERTY VALUE` inside a form block.)
struct Expect {
  std::string control;
  std::string property;
  std::string value;
};
// Tests only: runs `check` on the open form at this point of the run (for example
// to read a field the form filled in). `what` names it in messages.
struct Inspect {
  std::string what;
  std::function<void(class Form&)> check;
};

// Answers the next message box whose text starts with `textPrefix`.
struct Answer {
  std::string textPrefix;
  MsgBoxResult button = MsgBoxResult::OK;
};
// Answers the next input box whose prompt starts with `promptPrefix`: the typed text,
// or nothing for Cancel (the box then gives the empty text).
struct Input {
  std::string promptPrefix;
  std::optional<std::string> text;
};
// Answers the next open or save dialog (whose title starts with `titlePrefix`, when
// given): the chosen path, or the empty text for Cancel.
struct File {
  std::string titlePrefix;
  std::string path;
};
}  // namespace action

using FormAction = std::variant<action::Set, action::Click, action::Check, action::Choose,
                                action::MenuItem, action::Key, action::GridCell, action::Close,
                                action::Expect, action::Inspect>;
using DialogAnswer = std::variant<action::Answer, action::Input, action::File>;

struct QueuedAction {
  std::string form;  // form actions only: the form's name or caption; empty: the open form
  std::variant<FormAction, DialogAnswer> action;
  std::string origin;  // where it came from, for messages ("run.session:12")
};

// One thing the user saw or the script did through the Ui.
struct TranscriptEntry {
  enum class Kind { FormShown, FormClosed, MsgBox, InputBox, OpenFile, SaveFile, Shell, SendKeys, Notice };
  Kind kind = Kind::MsgBox;
  std::string title;    // box or dialog title; the form's caption
  std::string text;     // message text, prompt, command line, keys, the host's notice; the form's name
  std::string buttons;  // MsgBox: "OK", "OKCancel", "AbortRetryIgnore", "YesNoCancel", "YesNo", "RetryCancel"
  std::string icon;     // MsgBox: "", "Critical", "Question", "Exclamation", "Information"
  std::string detail;   // InputBox: the proposed text; file dialogs: filter, folder and name
  std::string answer;   // the button, the typed text, the chosen path ("" when cancelled)
  bool byDefault = false;  // an OK-only box answered OK without a queued answer
  std::string origin;      // the queued answer's origin
};

// Names used in transcripts and answers (a button's own name is the framework's
// MsgBoxResultName).
std::string MsgBoxButtonsName(int32_t style);
std::string MsgBoxIconName(int32_t style);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No" (case-insensitive).
std::optional<MsgBoxResult> ParseMsgBoxResult(std::string_view name);

class ScriptedUi : public Ui {
 public:
  // An application-defined number, so that no script mistakes a failed run for one
  // of its own errors.
  static constexpr int32_t kRunFailed = static_cast<int32_t>(0x80040300u);

  ScriptedUi();
  ~ScriptedUi() override;
  ScriptedUi(const ScriptedUi&) = delete;
  ScriptedUi& operator=(const ScriptedUi&) = delete;

  // ---- queueing -------------------------------------------------------------
  void Enqueue(std::string form, FormAction action, std::string origin = {});
  void QueueAnswer(DialogAnswer answer, std::string origin = {});
  void Enqueue(QueuedAction action);

  // Chained queueing for tests:
  //   ui.On("frmMain").Set("sigma", "3").Click("Command2");
  //   ui.Answer("There must be", MsgBoxResult::OK);
  // The FormActions returned by On lives as long as the driver, so a test may keep
  // it (auto& window = ui.On("frmMain");) and add to it in steps.
  class FormActions {
   public:
    FormActions& Set(std::string control, std::string text);
    FormActions& Click(std::string control);
    FormActions& RightClick(std::string control);
    FormActions& DoubleClick(std::string control);
    FormActions& Check(std::string control, int16_t value = 1);
    FormActions& Choose(std::string control, std::string item);
    FormActions& Menu(std::string item);
    FormActions& Key(std::string control, std::string key);
    FormActions& Grid(std::string control, int32_t row, int32_t col, std::optional<std::string> text = {});
    FormActions& Close();
    FormActions& Expect(std::string control, std::string property, std::string value);
    FormActions& Inspect(std::string what, std::function<void(Form&)> check);

   private:
    friend class ScriptedUi;
    FormActions(ScriptedUi& ui, std::string form) : ui_(&ui), form_(std::move(form)) {}
    FormActions& Add(FormAction action);
    ScriptedUi* ui_;
    std::string form_;
  };
  FormActions& On(std::string form);
  ScriptedUi& Answer(std::string textPrefix, MsgBoxResult button);
  ScriptedUi& Input(std::string promptPrefix, std::optional<std::string> text);
  ScriptedUi& File(std::string path, std::string titlePrefix = {});

  // Actions not yet used, in order.
  const std::deque<QueuedAction>& Pending() const noexcept { return queue_; }
  // "click Command2 on form 'S/NxstdDev' (run.session:12)".
  static std::string Describe(const QueuedAction& action);

  // ---- key state --------------------------------------------------------------
  // The modifier keys IsKeyDown reports until changed ("keys shift").
  void SetModifiers(bool shift, bool control);
  void SetKeyDown(int32_t virtualKey, bool down);

  // ---- hooks for the host -----------------------------------------------------
  // Called by DoEvents (the host delivers its worker's progress there).
  void SetDoEventsHook(std::function<void()> hook) { do_events_hook_ = std::move(hook); }
  // Called by Shell after it is recorded (the host opens "NotePad <path>" in its viewer).
  void SetShellHook(std::function<void(const std::string&)> hook) { shell_hook_ = std::move(hook); }
  // Keys sent with SendKeys wait here for the host's own dialogs: the next file
  // dialog takes the typed name up to Enter ("~" or "{ENTER}"), the next message box
  // moves between its buttons with {RIGHT}, {LEFT} or {TAB} and presses the focused
  // one with Enter. Keys that do neither fail the run. TakeSentKeys empties the buffer.
  std::string TakeSentKeys();

  // ---- results ----------------------------------------------------------------
  const std::vector<TranscriptEntry>& Transcript() const noexcept { return transcript_; }
  // The transcript as text, one block per entry, for golden files and reports; a
  // failed run ends with a line "run failed: <message>".
  std::string TranscriptText() const;
  // The failure that ended the run, if any.
  const std::optional<Error>& Failure() const noexcept { return failure_; }
  // Raises the failure, or an Error (kRunFailed) naming the first unused action.
  void ExpectFinished() const;
  // Names of the modal forms now running, outermost first.
  std::vector<std::string> OpenForms() const;
  int64_t DoEventsCount() const noexcept { return do_events_count_; }

  // ---- Ui -------------------------------------------------------------------
  MsgBoxResult MsgBox(const std::string& text, int32_t style, const std::string& title) override;
  std::string InputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText) override;
  std::string OpenFileDialog(const FileDialogRequest& request) override;
  std::string SaveFileDialog(const FileDialogRequest& request) override;
  void DoEvents() override;
  bool IsKeyDown(int32_t virtualKey) override;
  void Shell(const std::string& command) override;
  void SendKeys(const std::string& keys) override;
  void RunModal(Form& form) override;
  // Recorded in the transcript ("notice"); never fails a run, even a failed one, so a
  // notice that comes while a failure unwinds is kept.
  void Notice(const std::string& text) override;

 protected:
  // A modal form is open and nothing is queued for it. A front end with a live user
  // (the web bridge) waits for the user's next action here, queues it and returns
  // true; the scripted driver has nobody to ask and returns false, which fails the run.
  virtual bool AwaitFormAction(Form& form);
  // A queued gesture the user could not make (user::GestureError, raised before any
  // event, so the form is as it was). The scripted driver fails the run (false); a
  // front end whose user acts on the form as it sees it refuses just that action
  // and goes on (true).
  virtual bool RefuseGesture(const Error& refusal);
  // Forgets a failed run and whatever it left queued, for a front end whose user goes
  // on working after a run failed (the transcript is kept).
  void ResetAfterRun();

 private:
  [[noreturn]] void Fail(const std::string& message);
  void ThrowIfFailed() const;
  void Apply(Form& form, const QueuedAction& queued);
  std::string FileDialog(bool save, const FileDialogRequest& request);

  std::deque<QueuedAction> queue_;
  std::deque<FormActions> form_actions_;
  std::vector<TranscriptEntry> transcript_;
  std::vector<Form*> modal_stack_;
  std::optional<Error> failure_;
  bool shift_down_ = false;
  bool control_down_ = false;
  std::vector<int32_t> other_keys_down_;
  std::function<void()> do_events_hook_;
  std::function<void(const std::string&)> shell_hook_;
  std::string sent_keys_;
  int64_t do_events_count_ = 0;
};

}  // namespace velmora
