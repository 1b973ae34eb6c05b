/*
 * Plays the user of a program from a queue, so that code which shows forms and dialogs can run
 * unattended. Form actions and dialog answers are queued in the order they will be used, through
 * Enqueue, On, Answer, Input and File. Each message box, input box, file dialog or modal form must
 * then match the front of the queue, or the run fails. Keys given to SendKeys are pending until
 * the next message box or file dialog, which uses them before the queue. Each box, form, shell
 * command, key text and notice adds a transcript entry that TranscriptText renders. A failure is
 * kept in failure_ and thrown again by each later call that begins with ThrowIfFailed, until
 * ResetAfterRun.
 */
#include "velmora/host/ui/scripted_ui.h"

#include <algorithm>
#include <cctype>

#include "velmora/framework/forms.h"
#include "velmora/framework/names.h"
#include "velmora/framework/ui_events.h"

namespace velmora {

namespace {

// An empty prefix matches any text. A prefix longer than the text never matches, because substr
// then returns the whole shorter text.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Escapes CR, LF, tab, quote and backslash so that a value stays on one transcript line; for
// example, a"b is written "a\"b".
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// How a form is named in messages: its name and its caption.
std::string FormLabel(const Form& form) {
  // A caption that differs from the name is added after it; for example, name frmMain with caption
  // Main gives 'frmMain' ("Main").
  if (form.Caption().empty() || form.Caption() == form.Name()) return "'" + form.Name() + "'";
  return "'" + form.Name() + "' (\"" + form.Caption() + "\")";
}

// An action with an empty form name fits whatever form is open. A name is compared ignoring case,
// a caption exactly.
bool Addresses(const Form& form, std::string_view address) {
  return address.empty() || EqualsIgnoreCase(form.Name(), address) || form.Caption() == address;
}

// One key of a SendKeys text: "~" and "{ENTER}" are Enter, "{RIGHT}" and the like
// name a key, "{+}" (a special character in braces) and every other character is
// itself typed. `at` moves past the key.
struct SentKey {
  std::string name;  // "ENTER", "RIGHT", ... for named keys; empty for a typed character
  // The character to type when name is empty; 0 for named keys and for Enter.
  char typed = 0;
};
// For example, "{TAB}x~" yields TAB, then 'x', then ENTER. A '{' with no later '}' is typed as
// itself.
std::optional<SentKey> NextSentKey(const std::string& keys, size_t& at) {
  // Past the end gives nullopt, which ends the callers' while loops.
  if (at >= keys.size()) return std::nullopt;
  const char c = keys[at];
  if (c == '~') {
    ++at;
    return SentKey{"ENTER", 0};
  }
  if (c == '{') {
    // "{}}" types a closing brace: the name ends at the first '}' after its first character.
    const size_t close = keys.find('}', at + 2);
    if (close != std::string::npos) {
      std::string name = keys.substr(at + 1, close - at - 1);
      at = close + 1;
      // A one-character name is typed as that character and is not uppercased, so "{+}" types '+'.
      if (name.size() == 1) return SentKey{{}, name[0]};
      // Names are uppercased so that "{right}" and "{RIGHT}" are the same key.
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return SentKey{name, 0};
    }
  }
  ++at;
  return SentKey{{}, c};
}

// Writes each line of text as "  | line". For example, "a\r\nb\n" gives "  | a" and "  | b"; an
// empty text still gives one "  | " line.
void Indent(std::string& out, std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += "  | ";
    out += line;
    out += '\n';
    if (end == std::string_view::npos) break;
    // CR LF, a lone CR and a lone LF each end one line.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    // A text ending in a line break gets no extra empty line after it.
    if (start == text.size()) break;
  }
}

}  // namespace

// The style's buttons named together, as transcripts show them: "OKCancel", "YesNo".
std::string MsgBoxButtonsName(int32_t style) {
  std::string name;
  // Names follow the order of MsgBoxButtons, so OK then Cancel gives "OKCancel".
  for (MsgBoxResult button : MsgBoxButtons(style)) name += MsgBoxResultName(button);
  return name;
}

std::string MsgBoxIconName(int32_t style) {
  // Only the bits under 0x70 are compared with the icon constants. Any other value gives an empty
  // name, and the transcript then leaves out "icon".
  switch (style & 0x70) {
    case mb::kCritical: return "Critical";
    case mb::kQuestion: return "Question";
    case mb::kExclamation: return "Exclamation";
    case mb::kInformation: return "Information";
    default: return "";
  }
}

std::optional<MsgBoxResult> ParseMsgBoxResult(std::string_view name) {
  // Matches ignoring case over the seven results; an unknown name gives nullopt.
  for (MsgBoxResult r : {MsgBoxResult::OK, MsgBoxResult::Cancel, MsgBoxResult::Abort, MsgBoxResult::Retry,
                         MsgBoxResult::Ignore, MsgBoxResult::Yes, MsgBoxResult::No}) {
    if (EqualsIgnoreCase(MsgBoxResultName(r), name)) return r;
  }
  return std::nullopt;
}

ScriptedUi::ScriptedUi() = default;
ScriptedUi::~ScriptedUi() = default;

// ---- queueing ---------------------------------------------------------------

void ScriptedUi::Enqueue(std::string form, FormAction action, std::string origin) {
  // The queue is used from its front, so calls enqueue in the order the run will need their items.
  queue_.push_back(QueuedAction{std::move(form), std::move(action), std::move(origin)});
}

void ScriptedUi::QueueAnswer(DialogAnswer answer, std::string origin) {
  // A dialog answer has an empty form name; it is matched by the text, prompt or title of the box
  // instead.
  queue_.push_back(QueuedAction{{}, std::move(answer), std::move(origin)});
}

void ScriptedUi::Enqueue(QueuedAction action) { queue_.push_back(std::move(action)); }

ScriptedUi::FormActions& ScriptedUi::On(std::string form) {
  // The builder is stored in form_actions_, and each call on it queues one action under this
  // form's name.
  form_actions_.push_back(FormActions(*this, std::move(form)));
  return form_actions_.back();
}

ScriptedUi& ScriptedUi::Answer(std::string textPrefix, MsgBoxResult button) {
  QueueAnswer(action::Answer{std::move(textPrefix), button});
  return *this;
}

ScriptedUi& ScriptedUi::Input(std::string promptPrefix, std::optional<std::string> text) {
  QueueAnswer(action::Input{std::move(promptPrefix), std::move(text)});
  return *this;
}

ScriptedUi& ScriptedUi::File(std::string path, std::string titlePrefix) {
  // The path comes first in the arguments but second in action::File, after the title prefix.
  QueueAnswer(action::File{std::move(titlePrefix), std::move(path)});
  return *this;
}

ScriptedUi::FormActions& ScriptedUi::FormActions::Add(FormAction action) {
  // Returns the builder so that calls chain: On("f").Set(...).Click(...).
  ui_->Enqueue(form_, std::move(action));
  return *this;
}
ScriptedUi::FormActions& ScriptedUi::FormActions::Set(std::string control, std::string text) {
  return Add(action::Set{std::move(control), std::move(text)});
}
ScriptedUi::FormActions& ScriptedUi::FormActions::Click(std::string control) {
  return Add(action::Click{std::move(control)});
}
ScriptedUi::FormActions& ScriptedUi::FormActions::RightClick(std::string control) {
  return Add(action::Click{std::move(control), mouse_button::kRight, false});
}
ScriptedUi::FormActions& ScriptedUi::FormActions::DoubleClick(std::string control) {
  return Add(action::Click{std::move(control), mouse_button::kLeft, true});
}
ScriptedUi::FormActions& ScriptedUi::FormActions::Check(std::string control, int16_t value) {
  return Add(action::Check{std::move(control), value});
}
ScriptedUi::FormActions& ScriptedUi::FormActions::Choose(std::string control, std::string item) {
  return Add(action::Choose{std::move(control), std::move(item)});
}
ScriptedUi::FormActions& ScriptedUi::FormActions::Menu(std::string item) {
  return Add(action::MenuItem{std::move(item)});
}
ScriptedUi::FormActions& ScriptedUi::FormActions::Key(std::string control, std::string key) {
  return Add(action::Key{std::move(control), std::move(key)});
}
ScriptedUi::FormActions& ScriptedUi::FormActions::Grid(std::string control, int32_t row, int32_t col,
                                                       std::optional<std::string> text) {
  // With text, Apply types into the cell; without it, Apply clicks the cell, and never as a double
  // click from here.
  return Add(action::GridCell{std::move(control), row, col, std::move(text), false});
}
ScriptedUi::FormActions& ScriptedUi::FormActions::Close() { return Add(action::Close{}); }
ScriptedUi::FormActions& ScriptedUi::FormActions::Expect(std::string control, std::string property,
                                                         std::string value) {
  return Add(action::Expect{std::move(control), std::move(property), std::move(value)});
}
ScriptedUi::FormActions& ScriptedUi::FormActions::Inspect(std::string what, std::function<void(Form&)> check) {
  return Add(action::Inspect{std::move(what), std::move(check)});
}

// Gives a queued item as one readable line: its verb and words, then " on form '...'" and the
// origin in parentheses when these are not empty; for example, "click cmdOK right on form
// 'frmMain'".
std::string ScriptedUi::Describe(const QueuedAction& queued) {
  struct Describer {
    std::string operator()(const action::Set& a) const { return "set " + a.control + " " + Quote(a.text); }
    std::string operator()(const action::Click& a) const {
      std::string s = "click " + a.control;
      if (a.button == mouse_button::kRight) s += " right";
      if (a.doubleClick) s += " double";
      return s;
    }
    std::string operator()(const action::Check& a) const { return "check " + a.control + " " + std::to_string(a.value); }
    std::string operator()(const action::Choose& a) const { return "choose " + a.control + " " + Quote(a.item); }
    std::string operator()(const action::MenuItem& a) const { return "menu " + a.item; }
    std::string operator()(const action::Key& a) const { return "key " + a.control + " " + a.key; }
    std::string operator()(const action::GridCell& a) const {
      std::string s = "grid " + a.control + " " + std::to_string(a.row) + " " + std::to_string(a.col);
      if (a.text) s += " " + Quote(*a.text);
      if (a.doubleClick) s += " double";
      return s;
    }
    std::string operator()(const action::Close&) const { return "close"; }
    std::string operator()(const action::Expect& a) const {
      return "expect " + a.control + " " + a.property + " " + Quote(a.value);
    }
    std::string operator()(const action::Inspect& a) const { return "inspect " + a.what; }
    std::string operator()(const action::Answer& a) const {
      return "answer " + Quote(a.textPrefix) + " " + MsgBoxResultName(a.button);
    }
    std::string operator()(const action::Input& a) const {
      return "input " + Quote(a.promptPrefix) + " " + (a.text ? Quote(*a.text) : std::string("cancel"));
    }
    std::string operator()(const action::File& a) const {
      // An empty title prefix is left out, and an empty path is shown as "cancel".
      return "file " + (a.titlePrefix.empty() ? std::string() : Quote(a.titlePrefix) + " ") +
             (a.path.empty() ? std::string("cancel") : Quote(a.path));
    }
    // The queued variant holds a FormAction or a DialogAnswer, themselves variants; these two
    // overloads visit again to reach the overload for the single action.
    std::string operator()(const FormAction& a) const { return std::visit(*this, a); }
    std::string operator()(const DialogAnswer& a) const { return std::visit(*this, a); }
  };
  std::string text = std::visit(Describer{}, queued.action);
  if (!queued.form.empty()) text += " on form '" + queued.form + "'";
  if (!queued.origin.empty()) text += " (" + queued.origin + ")";
  return text;
}

// ---- key state and hooks ----------------------------------------------------

void ScriptedUi::SetModifiers(bool shift, bool control) {
  shift_down_ = shift;
  control_down_ = control;
}

// Shift and Control live in their own flags; any other key is kept once in other_keys_down_, so
// repeated presses add no duplicates.
void ScriptedUi::SetKeyDown(int32_t virtualKey, bool down) {
  if (virtualKey == vk::kShift) {
    shift_down_ = down;
    return;
  }
  if (virtualKey == vk::kControl) {
    control_down_ = down;
    return;
  }
  auto it = std::find(other_keys_down_.begin(), other_keys_down_.end(), virtualKey);
  if (down && it == other_keys_down_.end()) other_keys_down_.push_back(virtualKey);
  if (!down && it != other_keys_down_.end()) other_keys_down_.erase(it);
}

// Hands the pending keys to the caller and leaves none pending.
std::string ScriptedUi::TakeSentKeys() { return std::exchange(sent_keys_, std::string()); }

// ---- results ----------------------------------------------------------------

std::string ScriptedUi::TranscriptText() const {
  // Writes one line per entry, with box and notice text indented beneath it, and a stored failure
  // as the last line.
  std::string out;
  for (const auto& e : transcript_) {
    switch (e.kind) {
      case TranscriptEntry::Kind::FormShown:
        out += "form " + Quote(e.text) + " shown, caption " + Quote(e.title) + "\n";
        break;
      case TranscriptEntry::Kind::FormClosed:
        out += "form " + Quote(e.text) + " " + e.answer + "\n";
        break;
      case TranscriptEntry::Kind::MsgBox:
        out += "msgbox " + Quote(e.title) + " buttons " + e.buttons;
        if (!e.icon.empty()) out += " icon " + e.icon;
        // "(by default)" marks a one-button box that was answered with no queued answer.
        out += " -> " + e.answer + (e.byDefault ? " (by default)" : "") + "\n";
        Indent(out, e.text);
        break;
      case TranscriptEntry::Kind::InputBox:
        out += "inputbox " + Quote(e.title) + " default " + Quote(e.detail) + " -> " +
               (e.answer.empty() ? std::string("cancel") : Quote(e.answer)) + "\n";
        Indent(out, e.text);
        break;
      case TranscriptEntry::Kind::OpenFile:
      case TranscriptEntry::Kind::SaveFile:
        out += std::string(e.kind == TranscriptEntry::Kind::OpenFile ? "open" : "save") + " dialog " +
               Quote(e.title) + " " + e.detail + " -> " + (e.answer.empty() ? std::string("cancel") : Quote(e.answer)) +
               "\n";
        break;
      case TranscriptEntry::Kind::Shell:
        out += "shell " + Quote(e.text) + "\n";
        break;
      case TranscriptEntry::Kind::SendKeys:
        out += "sendkeys " + Quote(e.text) + "\n";
        break;
      case TranscriptEntry::Kind::Notice:
        out += "notice\n";
        Indent(out, e.text);
        break;
    }
  }
  if (failure_) out += "run failed: " + failure_->description() + "\n";
  return out;
}

// Throws the stored failure first. Otherwise any unused item is an error naming the count and the
// first; for example, two items give "2 queued actions were never used; the first: ...".
void ScriptedUi::ExpectFinished() const {
  ThrowIfFailed();
  if (queue_.empty()) return;
  throw Error(kRunFailed, std::to_string(queue_.size()) + " queued action" + (queue_.size() == 1 ? " was" : "s were") +
                              " never used; the first: " + Describe(queue_.front()),
              "ScriptedUi");
}

std::vector<std::string> ScriptedUi::OpenForms() const {
  std::vector<std::string> names;
  // Outermost form first, the form now running last.
  for (const Form* f : modal_stack_) names.push_back(f->Name());
  return names;
}

// Returning false makes RunModal fail at once when a form waits with an empty queue.
bool ScriptedUi::AwaitFormAction(Form&) { return false; }

// Returning false makes each gesture error fail the run in Apply.
bool ScriptedUi::RefuseGesture(const Error&) { return false; }

// Only the failure and the queue are cleared; the transcript, pending keys and key state stay.
void ScriptedUi::ResetAfterRun() {
  failure_.reset();
  queue_.clear();
}

// The error is stored before it is thrown, so later calls throw it again and TranscriptText
// reports it. This never returns.
void ScriptedUi::Fail(const std::string& message) {
  failure_ = Error(kRunFailed, message, "ScriptedUi");
  throw *failure_;
}

void ScriptedUi::ThrowIfFailed() const {
  if (failure_) throw *failure_;
}

// ---- Ui ---------------------------------------------------------------------

MsgBoxResult ScriptedUi::MsgBox(const std::string& text, int32_t style, const std::string& title) {
  ThrowIfFailed();
  TranscriptEntry entry;
  entry.kind = TranscriptEntry::Kind::MsgBox;
  entry.title = title;
  entry.text = text;
  entry.buttons = MsgBoxButtonsName(style);
  entry.icon = MsgBoxIconName(style);
  const std::vector<MsgBoxResult> buttons = MsgBoxButtons(style);

  // Keys the script sent reach the box first, as they would a real one: arrows and
  // Tab move between the buttons, Enter presses the one that has the focus.
  if (!sent_keys_.empty()) {
    // Focus starts on the second button when the style asks for it and there is more than one. For
    // example, Yes/No with that default and keys "{LEFT}~": focus 1 moves to (1+2-1)%2 = 0, and
    // Enter presses Yes.
    size_t focus = (style & mb::kDefaultButton2) != 0 && buttons.size() > 1 ? 1 : 0;
    size_t at = 0;
    while (auto key = NextSentKey(sent_keys_, at)) {
      if (key->name == "RIGHT" || key->name == "DOWN" || key->name == "TAB") {
        focus = (focus + 1) % buttons.size();
      } else if (key->name == "LEFT" || key->name == "UP") {
        focus = (focus + buttons.size() - 1) % buttons.size();
      } else if (key->name == "ENTER") {
        // Only the keys up to and including Enter are used; any keys after it wait for the next
        // box.
        sent_keys_.erase(0, at);
        entry.answer = MsgBoxResultName(buttons[focus]);
        entry.origin = "sent keys";
        transcript_.push_back(entry);
        return buttons[focus];
      } else {
        // A typed character or any other key name stops here, as does running out of keys without
        // Enter, and the run fails with all pending keys named.
        break;
      }
    }
    entry.answer = "(none)";
    transcript_.push_back(entry);
    Fail("A message box titled " + Quote(title) + " saying " + Quote(text) + " received the keys " +
         Quote(sent_keys_) + ", which do not press one of its buttons");
  }

  // Only the front of the queue is looked at. An answer whose prefix does not start the box text
  // counts as no answer, and it is not skipped.
  const action::Answer* answer = nullptr;
  if (!queue_.empty()) {
    if (const auto* dialog = std::get_if<DialogAnswer>(&queue_.front().action)) {
      answer = std::get_if<action::Answer>(dialog);
      if (answer != nullptr && !StartsWith(text, answer->textPrefix)) answer = nullptr;
    }
  }
  if (answer != nullptr) {
    // A queued button the box does not have fails the run instead of being returned.
    if (std::find(buttons.begin(), buttons.end(), answer->button) == buttons.end()) {
      entry.answer = "(none)";
      transcript_.push_back(entry);
      Fail("The answer " + MsgBoxResultName(answer->button) + " (" + Describe(queue_.front()) +
           ") is not a button of the message box " + Quote(text) + ", whose buttons are " + entry.buttons);
    }
    const MsgBoxResult result = answer->button;
    entry.answer = MsgBoxResultName(result);
    entry.origin = queue_.front().origin;
    queue_.pop_front();
    transcript_.push_back(entry);
    return result;
  }
  // A box with a single button answers itself with OK, but only after a matching queued answer has
  // had its chance to be used.
  if (buttons.size() == 1) {
    entry.answer = "OK";
    entry.byDefault = true;
    transcript_.push_back(entry);
    return MsgBoxResult::OK;
  }
  entry.answer = "(none)";
  transcript_.push_back(entry);
  // Fail throws, so the function never falls off its end.
  Fail("A message box titled " + Quote(title) + " with the buttons " + entry.buttons + " appeared, saying " +
       Quote(text) + ", and no answer is queued for it" +
       (queue_.empty() ? std::string() : "; the next queued item is " + Describe(queue_.front())));
}

std::string ScriptedUi::InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) {
  ThrowIfFailed();
  TranscriptEntry entry;
  entry.kind = TranscriptEntry::Kind::InputBox;
  entry.title = title;
  entry.text = prompt;
  entry.detail = defaultText;
  // Matched like MsgBox: the front item only, and only when the prompt starts with promptPrefix.
  const action::Input* input = nullptr;
  if (!queue_.empty()) {
    if (const auto* dialog = std::get_if<DialogAnswer>(&queue_.front().action)) {
      input = std::get_if<action::Input>(dialog);
      if (input != nullptr && !StartsWith(prompt, input->promptPrefix)) input = nullptr;
    }
  }
  if (input == nullptr) {
    entry.answer = "(none)";
    transcript_.push_back(entry);
    Fail("An input box titled " + Quote(title) + " appeared, asking " + Quote(prompt) +
         ", and no input is queued for it" +
         (queue_.empty() ? std::string() : "; the next queued item is " + Describe(queue_.front())));
  }
  // A queued cancel (no text) returns an empty string, the same as typing nothing.
  std::string typed = input->text.value_or(std::string());
  entry.answer = typed;
  entry.origin = queue_.front().origin;
  queue_.pop_front();
  transcript_.push_back(entry);
  return typed;
}

std::string ScriptedUi::FileDialog(bool save, const FileDialogRequest& request) {
  ThrowIfFailed();
  TranscriptEntry entry;
  entry.kind = save ? TranscriptEntry::Kind::SaveFile : TranscriptEntry::Kind::OpenFile;
  entry.title = request.title;
  // Filter, folder and default name go into detail, which the transcript prints after the title.
  entry.detail = "filter " + Quote(request.filter) + " folder " + Quote(request.initialFolder) + " name " +
                 Quote(request.defaultName);
  // Keys the script sent are typed into the dialog's name field; Enter accepts it.
  if (!sent_keys_.empty()) {
    std::string typed;
    size_t at = 0;
    while (auto key = NextSentKey(sent_keys_, at)) {
      if (key->name.empty()) {
        typed += key->typed;
      } else if (key->name == "ENTER") {
        sent_keys_.erase(0, at);
        entry.answer = typed;
        entry.origin = "sent keys";
        transcript_.push_back(entry);
        return typed;
      } else {
        break;
      }
    }
    entry.answer = "(none)";
    transcript_.push_back(entry);
    Fail(std::string(save ? "A save" : "An open") + " file dialog titled " + Quote(request.title) +
         " received the keys " + Quote(sent_keys_) + ", which do not type a name and press Enter");
  }
  const action::File* file = nullptr;
  if (!queue_.empty()) {
    if (const auto* dialog = std::get_if<DialogAnswer>(&queue_.front().action)) {
      file = std::get_if<action::File>(dialog);
      // Matched by the start of the dialog title; an empty path in the queued File returns empty,
      // which reads as cancel.
      if (file != nullptr && !StartsWith(request.title, file->titlePrefix)) file = nullptr;
    }
  }
  if (file == nullptr) {
    entry.answer = "(none)";
    transcript_.push_back(entry);
    Fail(std::string(save ? "A save" : "An open") + " file dialog titled " + Quote(request.title) +
         " appeared and no file is queued for it" +
         (queue_.empty() ? std::string() : "; the next queued item is " + Describe(queue_.front())));
  }
  std::string path = file->path;
  entry.answer = path;
  entry.origin = queue_.front().origin;
  queue_.pop_front();
  transcript_.push_back(entry);
  return path;
}

std::string ScriptedUi::OpenFileDialog(const FileDialogRequest& request) { return FileDialog(false, request); }

std::string ScriptedUi::SaveFileDialog(const FileDialogRequest& request) { return FileDialog(true, request); }

void ScriptedUi::DoEvents() {
  ThrowIfFailed();
  // Counts each yield; the hook, if set, runs after the UI events are dispatched.
  ++do_events_count_;
  // Background components (the fast XIC server) report through the UI event queue;
  // yielding is where a script hears from them, in every front end.
  DispatchUiEvents();
  if (do_events_hook_) do_events_hook_();
}

bool ScriptedUi::IsKeyDown(int32_t virtualKey) {
  if (virtualKey == vk::kShift) return shift_down_;
  if (virtualKey == vk::kControl) return control_down_;
  return std::find(other_keys_down_.begin(), other_keys_down_.end(), virtualKey) != other_keys_down_.end();
}

void ScriptedUi::Shell(const std::string& command) {
  ThrowIfFailed();
  TranscriptEntry entry;
  entry.kind = TranscriptEntry::Kind::Shell;
  entry.text = command;
  transcript_.push_back(entry);
  // The command is recorded before the hook runs; with no hook it is only recorded.
  if (shell_hook_) shell_hook_(command);
}

// No ThrowIfFailed here, so a notice is still recorded after the run has failed.
void ScriptedUi::Notice(const std::string& text) {
  TranscriptEntry entry;
  entry.kind = TranscriptEntry::Kind::Notice;
  entry.text = text;
  transcript_.push_back(entry);
}

void ScriptedUi::SendKeys(const std::string& keys) {
  ThrowIfFailed();
  TranscriptEntry entry;
  entry.kind = TranscriptEntry::Kind::SendKeys;
  entry.text = keys;
  transcript_.push_back(entry);
  // Keys are only stored here; the next message box or file dialog uses them.
  sent_keys_ += keys;
}

void ScriptedUi::RunModal(Form& form) {
  ThrowIfFailed();
  // If Load leaves the form unloaded, nothing is recorded and nothing is played.
  form.Load();
  if (!form.IsLoaded()) return;
  if (!form.Visible()) {
    throw Error(err::kInvalidCall, "The form '" + form.Name() + "' must be shown to run modally: use Show(kModal)");
  }
  modal_stack_.push_back(&form);
  TranscriptEntry shown;
  shown.kind = TranscriptEntry::Kind::FormShown;
  shown.text = form.Name();
  shown.title = form.Caption();
  transcript_.push_back(shown);
  try {
    // Each turn plays one queued action, until the form is unloaded or hidden.
    while (form.IsLoaded() && form.Visible()) {
      // AwaitFormAction may fill the queue; if it says yes but the queue stays empty, the loop
      // asks again.
      if (queue_.empty() && !AwaitFormAction(form)) {
        Fail("The form " + FormLabel(form) + " is open and no action is queued for it");
      }
      if (queue_.empty()) continue;
      const QueuedAction& front = queue_.front();
      if (std::holds_alternative<DialogAnswer>(front.action)) {
        Fail("The form " + FormLabel(form) + " is open and waits for an action, but the next queued item is " +
             Describe(front) + ": the box or dialog it answers did not appear");
      }
      if (!Addresses(form, front.form)) {
        Fail("The action " + Describe(front) + " is addressed to the form '" + front.form + "', but the form " +
             FormLabel(form) + " is open");
      }
      // The action is moved out and popped before Apply, so a box or nested form that its handlers
      // open sees the next item at the front.
      QueuedAction current = std::move(queue_.front());
      queue_.pop_front();
      Apply(form, current);
    }
  } catch (...) {
    // Each nested RunModal pops and unloads its own form as the error passes up through it.
    modal_stack_.pop_back();
    // The form cannot go on without its user: end it without running its handlers.
    form.ForceUnload();
    throw;
  }
  modal_stack_.pop_back();
  TranscriptEntry closed;
  closed.kind = TranscriptEntry::Kind::FormClosed;
  closed.text = form.Name();
  closed.title = form.Caption();
  // A form still loaded when the loop ends was hidden rather than closed.
  closed.answer = form.IsLoaded() ? "hidden" : "closed";
  transcript_.push_back(closed);
}

// Turns one queued form action into the matching user gesture on the control found by full name; a
// missing control fails the run.
void ScriptedUi::Apply(Form& form, const QueuedAction& queued) {
  const FormAction& action = std::get<FormAction>(queued.action);
  auto control = [&](const std::string& name) -> Control& {
    Control* c = form.FindByFullName(name);
    if (c == nullptr) Fail("The form " + FormLabel(form) + " has no control '" + name + "' (" + Describe(queued) + ")");
    return *c;
  };
  try {
    std::visit(
        [&](const auto& a) {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, action::Set>) {
            user::SetText(control(a.control), a.text);
          } else if constexpr (std::is_same_v<A, action::Click>) {
            if (a.doubleClick) {
              user::DoubleClick(control(a.control));
            } else {
              user::Click(control(a.control), a.button);
            }
          } else if constexpr (std::is_same_v<A, action::Check>) {
            user::Check(control(a.control), a.value);
          } else if constexpr (std::is_same_v<A, action::Choose>) {
            user::Choose(control(a.control), a.item);
          } else if constexpr (std::is_same_v<A, action::MenuItem>) {
            // The menu item is looked up by its name like any control and must then be a Menu.
            auto* item = dynamic_cast<Menu*>(&control(a.item));
            if (item == nullptr) Fail("'" + a.item + "' on the form " + FormLabel(form) + " is not a menu item");
            user::ClickMenu(*item);
          } else if constexpr (std::is_same_v<A, action::Key>) {
            // The key name is parsed before the control is looked up, so an unknown key is
            // reported even when the control is missing too.
            auto stroke = user::ParseKey(a.key);
            if (!stroke) Fail("Unknown key name '" + a.key + "' (" + Describe(queued) + ")");
            user::PressKey(control(a.control), *stroke);
          } else if constexpr (std::is_same_v<A, action::GridCell>) {
            auto* grid = dynamic_cast<Grid*>(&control(a.control));
            if (grid == nullptr) Fail("'" + a.control + "' on the form " + FormLabel(form) + " is not a grid");
            if (a.text) {
              user::TypeIntoCell(*grid, a.row, a.col, *a.text);
            } else {
              user::ClickCell(*grid, a.row, a.col, a.doubleClick);
            }
          } else if constexpr (std::is_same_v<A, action::Close>) {
            user::Close(form);
          } else if constexpr (std::is_same_v<A, action::Expect>) {
            Control& c = control(a.control);
            // No value means the control has no such property.
            std::optional<std::string> actual = user::ReadProperty(c, a.property);
            if (!actual) {
              const std::string what = std::string(KindName(c.Kind())) + " " + c.FullName();
              // An item the list does not hold is said as such, not as a missing property.
              const auto* list = dynamic_cast<const ListControl*>(&c);
              // A property starting with "list(" (any case) on a list is an out-of-range item; for
              // example, a count of 3 gives "it holds 3 (List(0) to List(2))".
              if (list != nullptr && ToLowerAscii(a.property).starts_with("list(")) {
                const int32_t count = list->ListCount();
                Fail(what + " has no item " + a.property + ": " +
                     (count == 0 ? std::string("the list is empty")
                                 : "it holds " + std::to_string(count) + " (List(0) to List(" +
                                       std::to_string(count - 1) + "))") +
                     " (" + Describe(queued) + ")");
              }
              Fail(what + " has no property '" + a.property + "' (" + Describe(queued) + ")");
            }
            // Values are compared as exact strings, case included.
            if (*actual != a.value) {
              Fail(std::string(KindName(c.Kind())) + " " + c.FullName() + " " + a.property + " is " + Quote(*actual) +
                   ", expected " + Quote(a.value) + " (" + Describe(queued) + ")");
            }
          } else if constexpr (std::is_same_v<A, action::Inspect>) {
            // An Inspect with no callback does nothing.
            if (a.check) a.check(form);
          }
        },
        action);
  } catch (const user::GestureError& e) {
    // When RefuseGesture accepts the error, the gesture is dropped and the run goes on.
    if (RefuseGesture(e)) return;
    Fail(e.description() + " (" + Describe(queued) + ")");
  }
}

}  // namespace velmora
