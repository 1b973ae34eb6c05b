/*
 * Acts out user gestures on form controls: typing, clicking, double-clicking, checking, choosing
 * items, pressing keys and filling grid cells. A refused gesture throws a GestureError that names
 * the control and says why. Most gestures first check that the control is reachable, then move the
 * focus to it, stopping quietly when the previous control's Validate keeps the focus. Only then do
 * they raise mouse and key events and change the control's state through its own setters. ParseKey
 * turns key names such as "ctrl+A" or "F5" into strokes, and ReadProperty reads a set of
 * properties named as text, including indexed ones.
 */
#include "velmora/framework/forms/user_input.h"

#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/grid.h"
#include "velmora/framework/forms/list_controls.h"
#include "velmora/framework/forms/simple_controls.h"
#include "velmora/framework/forms/tab_control.h"
#include "velmora/framework/forms/text_box.h"
#include "velmora/framework/names.h"
#include "velmora/framework/numbers.h"

namespace velmora::user {

// Every gesture error carries the invalid-call number, so it can also be caught as a plain Error.
GestureError::GestureError(std::string description) : Error(err::kInvalidCall, std::move(description)) {}

namespace {

// Kind and full name, which open the messages of gesture errors about a control.
std::string Describe(const Control& c) { return std::string(KindName(c.Kind())) + " " + c.FullName(); }

void RequireReachable(const Control& c) {
  // Unreachable gives a reason when the control cannot be used, and nothing when it can.
  if (auto why = c.Parent().Unreachable(c)) throw GestureError(Describe(c) + " cannot be used: " + *why);
}

// Moves the focus to a control the user acts on. False when the previous control's
// Validate kept the focus, in which case the gesture goes no further.
bool FocusFor(Control& c) {
  // Controls that cannot take the focus let the gesture go on without moving it.
  if (!c.CanTakeFocus()) return true;
  return c.Parent().MoveFocus(c);
}

void MouseClick(Control& c, int16_t button) {
  // Each handler is optional; the shift and coordinates passed are always zero.
  if (c.MouseDown) c.MouseDown(button, 0, 0, 0);
  if (c.MouseUp) c.MouseUp(button, 0, 0, 0);
}

// "#n" addresses an item by its 0-based index.
std::optional<int32_t> IndexAddress(std::string_view item) {
  // Needs a number after the '#': "#" alone and "#3x" are not addresses. "#-1" does parse, and
  // callers then reject it with their range checks.
  if (item.size() < 2 || item[0] != '#') return std::nullopt;
  int32_t n = 0;
  auto [end, ec] = std::from_chars(item.data() + 1, item.data() + item.size(), n);
  if (ec != std::errc() || end != item.data() + item.size()) return std::nullopt;
  return n;
}

int32_t ItemIndex(const ListControl& list, std::string_view item) {
  // A caption match comes first, so an item literally named "#2" is found by name rather than as
  // index 2.
  if (auto found = list.FindItem(item)) return *found;
  if (auto index = IndexAddress(item)) {
    if (*index >= 0 && *index < list.ListCount()) return *index;
    throw GestureError(Describe(list) + " has no item #" + std::to_string(*index) + " (it holds " +
                       std::to_string(list.ListCount()) + ")");
  }
  // The error lists every item in quotes, or says none, so the message shows what could have been
  // chosen.
  std::string items;
  for (int32_t i = 0; i < list.ListCount(); ++i) items += (i ? ", \"" : "\"") + list.List(i) + "\"";
  throw GestureError(Describe(list) + " has no item \"" + std::string(item) + "\"; its items: " +
                     (items.empty() ? std::string("none") : items));
}

int16_t VirtualKeyOfChar(unsigned char ch, int16_t& shift) {
  // Lowercase letters map to their uppercase code without Shift, while uppercase letters add
  // Shift. Digits and space are their own code, the listed punctuation gets fixed codes, and any
  // other character gives 0.
  if (std::islower(ch)) return static_cast<int16_t>(std::toupper(ch));
  if (std::isupper(ch)) {
    shift |= shift_state::kShift;
    return static_cast<int16_t>(ch);
  }
  if (std::isdigit(ch) || ch == ' ') return static_cast<int16_t>(ch);
  switch (ch) {
    case '.': return 190;
    case ',': return 188;
    case '-': return 189;
    case '=': return 187;
    // '+' shares the code of '=' and adds Shift.
    case '+': shift |= shift_state::kShift; return 187;
    case '/': return 191;
    case ';': return 186;
    case '\'': return 222;
    case '[': return 219;
    case ']': return 221;
    case '\\': return 220;
    case '`': return 192;
    default: return 0;
  }
}

void EditText(TextBox& box, int16_t ascii) {
  // A locked box takes no typing, although MoveCaret still moves its caret.
  if (box.Locked()) return;
  if (ascii == key::kBack) {
    // Backspace with no selection selects the character before the caret and deletes it; at the
    // start it does nothing.
    if (box.SelLength() == 0) {
      if (box.SelStart() == 0) return;
      box.SetSelStartClamped(box.SelStart() - 1);
      box.SetSelLengthClamped(1);
    }
    box.SetSelText("");
  } else if (ascii == key::kReturn) {
    // A single-line box ignores Return.
    if (box.MultiLine()) box.SetSelText("\r\n");
  } else if (ascii == key::kTab || ascii == key::kEscape) {
    // Neither types into a text box.
  } else if (ascii >= 32) {
    // Printable codes replace the selection; control characters below 32 fall through and are
    // dropped.
    box.SetSelText(std::string(1, static_cast<char>(ascii)));
  }
}

void MoveCaret(TextBox& box, int16_t code) {
  const int32_t length = static_cast<int32_t>(box.Text().size());
  switch (code) {
    // Left with a selection collapses it to its start; otherwise the caret steps back one,
    // stopping at 0.
    case key::kLeft: box.SetSelStartClamped(box.SelLength() > 0 ? box.SelStart() : std::max(0, box.SelStart() - 1)); break;
    // Right moves past the selection, or one character when there is none, stopping at the end:
    // start 1 and length 2 in "abcd" give 3.
    case key::kRight: box.SetSelStartClamped(std::min(length, box.SelStart() + std::max(box.SelLength(), 1))); break;
    case key::kHome: box.SetSelStartClamped(0); break;
    case key::kEnd: box.SetSelStartClamped(length); break;
    case key::kDelete:
      if (box.Locked()) break;
      // Delete with no selection takes the character after the caret. At the end the length clamps
      // to 0, so nothing is removed and Change is not raised.
      if (box.SelLength() == 0) box.SetSelLengthClamped(1);
      box.SetSelText("");
      break;
    default: break;
  }
}

// The grid's own handling of arrow keys: the current cell moves within the
// scrollable part, and scrolls into view.
void MoveGridCell(Grid& grid, int16_t code) {
  int32_t row = grid.Row();
  int32_t col = grid.Col();
  switch (code) {
    // Rows and columns stop at the first non-fixed one and at the last one.
    case key::kUp: row = std::max(grid.FixedRows(), row - 1); break;
    case key::kDown: row = std::min(grid.Rows() - 1, row + 1); break;
    case key::kLeft: col = std::max(grid.FixedCols(), col - 1); break;
    case key::kRight: col = std::min(grid.Cols() - 1, col + 1); break;
    default: return;
  }
  // At an edge nothing moves and nothing scrolls.
  if (row == grid.Row() && col == grid.Col()) return;
  grid.SetCurrentCell(row, col);
  grid.ShowCurrentCell();
}

}  // namespace

// Modifier prefixes are peeled off case-insensitively and in any order. Each prefix must be
// followed by something, so "shift+" alone is left whole and fails. What remains must be a single
// character, a key name from the table, or F1 to F12; anything else gives nothing.
std::optional<KeyStroke> ParseKey(std::string_view text) {
  KeyStroke stroke;
  std::string rest(text);
  for (;;) {
    const std::string lower = ToLowerAscii(rest);
    if (rest.size() > 6 && lower.rfind("shift+", 0) == 0) {
      stroke.shift |= shift_state::kShift;
      rest.erase(0, 6);
    } else if (rest.size() > 5 && lower.rfind("ctrl+", 0) == 0) {
      stroke.shift |= shift_state::kCtrl;
      rest.erase(0, 5);
    } else if (rest.size() > 8 && lower.rfind("control+", 0) == 0) {
      stroke.shift |= shift_state::kCtrl;
      rest.erase(0, 8);
    } else if (rest.size() > 4 && lower.rfind("alt+", 0) == 0) {
      stroke.shift |= shift_state::kAlt;
      rest.erase(0, 4);
    } else {
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  // "ctrl+A" gives code 'A', Ctrl only, and ascii 1, its control character. "A" alone gives code
  // 'A' with Shift and ascii 'A'.
  if (rest.size() == 1) {
    const auto ch = static_cast<unsigned char>(rest[0]);
    int16_t char_shift = 0;
    stroke.keyCode = VirtualKeyOfChar(ch, char_shift);
    // With modifiers spelled out, a letter names the key whatever its case ("ctrl+A").
    if (stroke.shift == 0 || !std::isalpha(ch)) stroke.shift |= char_shift;
    stroke.keyAscii = static_cast<int16_t>(ch);
    if (stroke.shift & shift_state::kCtrl) {
      // Control with a letter types the control character.
      stroke.keyAscii = std::isalpha(ch) ? static_cast<int16_t>(std::toupper(ch) & 0x1F) : 0;
    } else if ((stroke.shift & shift_state::kShift) && std::islower(ch)) {
      // Shift with a lowercase letter types it in uppercase: "shift+a" gives ascii 'A'.
      stroke.keyAscii = static_cast<int16_t>(std::toupper(ch));
    }
    return stroke;
  }
  struct Named {
    const char* name;
    int16_t code;
    int16_t ascii;
  };
  // Keys that type nothing carry ascii 0, so PressKey raises no KeyPress for them.
  static constexpr Named kNames[] = {
      {"enter", key::kReturn, key::kReturn}, {"return", key::kReturn, key::kReturn},
      {"escape", key::kEscape, key::kEscape}, {"esc", key::kEscape, key::kEscape},
      {"tab", key::kTab, 0},                 {"backspace", key::kBack, key::kBack},
      {"delete", key::kDelete, 0},           {"del", key::kDelete, 0},
      {"space", key::kSpace, ' '},           {"up", key::kUp, 0},
      {"down", key::kDown, 0},               {"left", key::kLeft, 0},
      {"right", key::kRight, 0},             {"home", key::kHome, 0},
      {"end", key::kEnd, 0},                 {"pageup", key::kPageUp, 0},
      {"pagedown", key::kPageDown, 0},
  };
  const std::string lower = ToLowerAscii(rest);
  for (const auto& n : kNames) {
    if (lower == n.name) {
      stroke.keyCode = n.code;
      stroke.keyAscii = n.ascii;
      return stroke;
    }
  }
  // A lone "f" was already handled as a letter above; "f13" and "f1x" fall through to nothing.
  if (lower.size() >= 2 && lower[0] == 'f') {
    int n = 0;
    auto [end, ec] = std::from_chars(lower.data() + 1, lower.data() + lower.size(), n);
    if (ec == std::errc() && end == lower.data() + lower.size() && n >= 1 && n <= 12) {
      stroke.keyCode = static_cast<int16_t>(key::kF1 + n - 1);
      return stroke;
    }
  }
  return std::nullopt;
}

// A text box gets its whole text replaced by selecting everything and typing over it, so MaxLength
// applies and an over-long text changes nothing. Combo boxes take the text unless they are
// drop-down lists, and folder trees take it as their path.
void SetText(Control& control, std::string text) {
  RequireReachable(control);
  if (auto* box = dynamic_cast<TextBox*>(&control)) {
    // The lock is checked before the focus moves, so a refused gesture leaves the focus where it
    // was.
    if (box->Locked()) throw GestureError(Describe(control) + " cannot be typed into: it is locked");
    if (!FocusFor(control)) return;
    box->SetSelStartClamped(0);
    box->SetSelLengthClamped(static_cast<int32_t>(box->Text().size()));
    box->SetSelText(text);
    return;
  }
  if (auto* combo = dynamic_cast<ComboBox*>(&control)) {
    if (combo->Style() == ComboBox::kDropdownList) {
      throw GestureError(Describe(control) + " is a drop-down list: choose one of its items instead");
    }
    if (!FocusFor(control)) return;
    combo->SetText(std::move(text));
    return;
  }
  if (auto* tree = dynamic_cast<FolderTree*>(&control)) {
    if (!FocusFor(control)) return;
    tree->SetPath(std::move(text));
    return;
  }
  throw GestureError(Describe(control) + " has no text a user can type");
}

void Click(Control& control, int16_t button) {
  // Menus skip the focus and mouse events. Only a left click is accepted, and ClickMenu does the
  // reachability check.
  if (auto* item = dynamic_cast<Menu*>(&control)) {
    if (button != mouse_button::kLeft) throw GestureError(Describe(control) + " only takes a click");
    ClickMenu(*item);
    return;
  }
  RequireReachable(control);
  // Other mouse buttons raise only MouseDown and MouseUp, without moving the focus or raising
  // Click.
  if (button != mouse_button::kLeft) {
    MouseClick(control, button);
    return;
  }
  if (!FocusFor(control)) return;
  MouseClick(control, button);
  if (auto* check = dynamic_cast<CheckBox*>(&control)) {
    // Any value other than 1, 2 included, becomes 1.
    check->SetValue(check->Value() == 1 ? 0 : 1);
  } else if (auto* option = dynamic_cast<OptionButton*>(&control)) {
    // Clicking the option that is already selected changes nothing and raises nothing.
    option->SetValue(true);
  } else {
    // Other controls get their Click raised directly after the mouse events.
    control.RaiseClick();
  }
}

void DoubleClick(Control& control) {
  Click(control);
  // The first click may have closed the form or moved the control out of reach.
  if (control.Parent().Unreachable(control)) return;
  control.RaiseDblClick();
}

void Check(Control& control, int16_t value) {
  if (auto* check = dynamic_cast<CheckBox*>(&control)) {
    if (value != 0 && value != 1) throw GestureError(Describe(control) + " can only be set to 0 or 1");
    RequireReachable(control);
    // If the box already holds the wanted value nothing happens; otherwise one click toggles it,
    // since only 0 and 1 are allowed.
    if (check->Value() == value) return;
    Click(control);
    return;
  }
  if (dynamic_cast<OptionButton*>(&control) != nullptr) {
    // Asking for 1 always clicks, even on an option that is already selected.
    if (value != 1) throw GestureError(Describe(control) + " cannot be cleared by the user: select another option");
    Click(control);
    return;
  }
  throw GestureError(Describe(control) + " is not a check box or option button");
}

void Choose(Control& control, std::string_view item) {
  RequireReachable(control);
  if (auto* combo = dynamic_cast<ComboBox*>(&control)) {
    // The item is resolved before the focus moves, so an unknown item fails without touching the
    // focus.
    const int32_t index = ItemIndex(*combo, item);
    if (!FocusFor(control)) return;
    combo->SetListIndex(index);
    return;
  }
  if (auto* list = dynamic_cast<ListBox*>(&control)) {
    const int32_t index = ItemIndex(*list, item);
    if (!FocusFor(control)) return;
    // A multi-select list toggles the item's selection instead of replacing it.
    if (list->MultiSelect() == ListBox::kSingle) {
      list->SetListIndex(index);
    } else {
      list->SetSelected(index, !list->Selected(index));
    }
    return;
  }
  if (auto* tabs = dynamic_cast<TabControl*>(&control)) {
    std::optional<int16_t> page = tabs->FindTab(item);
    if (!page) {
      // A tab is found by caption first, then by "#n" within the page count.
      if (auto index = IndexAddress(item); index && *index >= 0 && *index < tabs->Tabs()) {
        page = static_cast<int16_t>(*index);
      }
    }
    if (!page) throw GestureError(Describe(control) + " has no tab \"" + std::string(item) + "\"");
    // Hidden and disabled tabs are refused here, although SetTab itself checks only the range.
    if (!tabs->TabVisible(*page) || !tabs->TabEnabled(*page)) {
      throw GestureError(Describe(control) + ": the tab \"" + std::string(item) + "\" is hidden or disabled");
    }
    if (!FocusFor(control)) return;
    tabs->SetTab(*page);
    return;
  }
  throw GestureError(Describe(control) + " has no items to choose from");
}

void PressKey(Control& control, const KeyStroke& key) {
  RequireReachable(control);
  // Unlike Click, a key press needs a control that can take the focus.
  if (!control.CanTakeFocus()) throw GestureError(Describe(control) + " cannot take the keyboard focus");
  Form& form = control.Parent();
  if (!FocusFor(control)) return;
  // An unmodified Enter goes to the form's default button when that button is reachable, and an
  // unmodified Escape goes to its cancel button. In either case the control's key handlers are not
  // reached.
  if (key.shift == 0 && key.keyCode == key::kReturn) {
    if (CommandButton* b = form.DefaultButton(); b != nullptr && !form.Unreachable(*b)) {
      b->RaiseClick();
      return;
    }
  }
  if (key.shift == 0 && key.keyCode == key::kEscape) {
    if (CommandButton* b = form.CancelButton(); b != nullptr && !form.Unreachable(*b)) {
      b->RaiseClick();
      return;
    }
  }
  // The caret move and the typing each run only while their local copy is still non-zero after the
  // handler that received it.
  int16_t code = key.keyCode;
  if (control.KeyDown) control.KeyDown(code, key.shift);
  if (code != 0) {
    if (auto* box = dynamic_cast<TextBox*>(&control)) MoveCaret(*box, code);
  }
  int16_t ascii = key.keyAscii;
  if (ascii != 0) {
    if (control.KeyPress) control.KeyPress(ascii);
    if (ascii != 0) {
      if (auto* box = dynamic_cast<TextBox*>(&control)) EditText(*box, ascii);
    }
  }
  // The grid moves its current cell unless its handler took the key; it checks that
  // the grid still has the focus (the handler may have handed it to an editor).
  if (code != 0 && key.keyAscii == 0) {
    if (auto* grid = dynamic_cast<Grid*>(&control); grid != nullptr && grid->HasFocus()) MoveGridCell(*grid, code);
  }
  // KeyUp receives the stroke's original key code, not the copy handed to KeyDown.
  int16_t up = key.keyCode;
  if (control.KeyUp) control.KeyUp(up, key.shift);
}

void TypeText(Form& form, std::string_view text) {
  for (char ch : text) {
    // The focus is looked up again for each character, since a key may move it to another control.
    Control* target = form.ActiveControl();
    if (target == nullptr) throw GestureError("No control on the form '" + form.Name() + "' has the focus to type into");
    // A single character always parses to a stroke.
    auto stroke = ParseKey(std::string_view(&ch, 1));
    PressKey(*target, *stroke);
    // Typing stops once a key has unloaded the form.
    if (!form.IsLoaded()) return;
  }
}

void ClickMenu(Menu& item) {
  // Menus raise Click only, with no focus or mouse events.
  RequireReachable(item);
  item.RaiseClick();
}

void ClickCell(Grid& grid, int32_t row, int32_t col, bool doubleClick) {
  RequireReachable(grid);
  // Indexes are 0-based and count the fixed header rows and columns, which cannot be clicked.
  if (row < 0 || row >= grid.Rows() || col < 0 || col >= grid.Cols()) {
    throw GestureError(Describe(grid) + " has no cell (" + std::to_string(row) + ", " + std::to_string(col) +
                       "); it has " + std::to_string(grid.Rows()) + " rows and " + std::to_string(grid.Cols()) +
                       " columns");
  }
  if (row < grid.FixedRows() || col < grid.FixedCols()) {
    throw GestureError(Describe(grid) + ": the cell (" + std::to_string(row) + ", " + std::to_string(col) +
                       ") is a fixed header cell");
  }
  if (!FocusFor(grid)) return;
  grid.SetCurrentCell(row, col);
  grid.ShowCurrentCell();
  MouseClick(grid, mouse_button::kLeft);
  grid.RaiseClick();
  // The double click is skipped when the single click unloaded the form.
  if (doubleClick && grid.Parent().IsLoaded()) grid.RaiseDblClick();
}

void TypeIntoCell(Grid& grid, int32_t row, int32_t col, std::string_view text) {
  Form& form = grid.Parent();
  ClickCell(grid, row, col);
  // Either Validate kept the focus elsewhere or a handler moved it away, so nothing is typed.
  if (!grid.HasFocus()) return;
  // Without a KeyPress handler, the text goes straight into the cell.
  if (!grid.KeyPress) {
    grid.SetTextMatrix(row, col, std::string(text));
    return;
  }
  // Enter with no modifiers, with keyCode and keyAscii both set to Return.
  static const KeyStroke kEnter = *ParseKey("Enter");
  if (text.empty()) {
    // Enter on the grid opens the editor on the cell's text; empty it there.
    PressKey(grid, kEnter);
    if (auto* editor = dynamic_cast<TextBox*>(form.ActiveControl()); editor != nullptr) {
      SetText(*editor, "");
    }
  } else {
    // Each typed key goes to whichever control holds the focus at that moment.
    TypeText(form, text);
  }
  if (!form.IsLoaded()) return;
  Control* focused = form.ActiveControl();
  // An Enter is pressed on any control other than the grid that is left holding the focus, such as
  // an editor.
  if (focused != nullptr && focused != &grid) PressKey(*focused, kEnter);
}

namespace {

// "List(3)" -> {"list", [3]}; "TextMatrix(1,2)" -> {"textmatrix", [1, 2]}.
std::optional<std::pair<std::string, std::vector<int32_t>>> SplitProperty(std::string_view property) {
  // Names are lowercased, so lookups ignore case, and spaces may surround the numbers. "List()"
  // gives no numbers, just like "List", and a trailing comma as in "List(1,)" is accepted. A
  // non-number or a missing closing ')' gives nothing.
  const size_t open = property.find('(');
  if (open == std::string_view::npos) return std::make_pair(ToLowerAscii(property), std::vector<int32_t>{});
  if (property.back() != ')') return std::nullopt;
  std::vector<int32_t> numbers;
  std::string_view inside = property.substr(open + 1, property.size() - open - 2);
  while (!inside.empty()) {
    while (!inside.empty() && inside.front() == ' ') inside.remove_prefix(1);
    int32_t n = 0;
    auto [end, ec] = std::from_chars(inside.data(), inside.data() + inside.size(), n);
    if (ec != std::errc()) return std::nullopt;
    numbers.push_back(n);
    inside.remove_prefix(static_cast<size_t>(end - inside.data()));
    while (!inside.empty() && inside.front() == ' ') inside.remove_prefix(1);
    if (!inside.empty()) {
      if (inside.front() != ',') return std::nullopt;
      inside.remove_prefix(1);
    }
  }
  return std::make_pair(ToLowerAscii(property.substr(0, open)), numbers);
}

std::string Bool(bool v) { return v ? "True" : "False"; }

}  // namespace

std::optional<std::string> ReadProperty(const Control& control, std::string_view property) {
  auto split = SplitProperty(property);
  if (!split) return std::nullopt;
  const std::string& name = split->first;
  const std::vector<int32_t>& at = split->second;
  try {
    // Properties that every control has are tried first; type-specific ones follow and match only
    // when the control has that type.
    if (at.empty()) {
      if (name == "caption") return control.Caption();
      if (name == "enabled") return Bool(control.Enabled());
      if (name == "visible") return Bool(control.Visible());
      if (name == "tooltiptext") return control.ToolTipText();
      if (auto* box = dynamic_cast<const TextBox*>(&control)) {
        if (name == "text") return box->Text();
      }
      if (auto* check = dynamic_cast<const CheckBox*>(&control)) {
        if (name == "value") return std::to_string(check->Value());
      }
      if (auto* option = dynamic_cast<const OptionButton*>(&control)) {
        if (name == "value") return std::string(option->Value() ? "1" : "0");
      }
      if (auto* bar = dynamic_cast<const ProgressBar*>(&control)) {
        if (name == "value") return GeneralNumber(bar->Value());
      }
      if (auto* tree = dynamic_cast<const FolderTree*>(&control)) {
        if (name == "path") return tree->Path();
      }
      if (auto* list = dynamic_cast<const ListControl*>(&control)) {
        if (name == "listindex") return std::to_string(list->ListIndex());
        if (name == "listcount") return std::to_string(list->ListCount());
      }
      if (auto* combo = dynamic_cast<const ComboBox*>(&control)) {
        if (name == "text") return combo->Text();
      }
      if (auto* list = dynamic_cast<const ListBox*>(&control)) {
        // A list box with nothing selected reads as empty text.
        if (name == "text") return list->ListIndex() >= 0 ? list->List(list->ListIndex()) : std::string();
      }
      if (auto* tabs = dynamic_cast<const TabControl*>(&control)) {
        if (name == "tab") return std::to_string(tabs->Tab());
      }
      if (auto* grid = dynamic_cast<const Grid*>(&control)) {
        if (name == "rows") return std::to_string(grid->Rows());
        if (name == "cols") return std::to_string(grid->Cols());
        if (name == "row") return std::to_string(grid->Row());
        if (name == "col") return std::to_string(grid->Col());
        if (name == "text") return grid->Text();
      }
      // An unknown name, or one the control's type lacks, reads as nothing.
      return std::nullopt;
    }
    if (at.size() == 1) {
      if (auto* list = dynamic_cast<const ListControl*>(&control); list != nullptr && name == "list") {
        return list->List(at[0]);
      }
      if (auto* tabs = dynamic_cast<const TabControl*>(&control); tabs != nullptr && name == "tabcaption") {
        return tabs->TabCaption(static_cast<int16_t>(at[0]));
      }
    }
    if (at.size() == 2) {
      if (auto* grid = dynamic_cast<const Grid*>(&control); grid != nullptr && name == "textmatrix") {
        return grid->TextMatrix(at[0], at[1]);
      }
    }
  } catch (const Error&) {
    // An index outside the list or table: there is no such property to read.
  }
  return std::nullopt;
}

// The form unloads as if it were closed from its control menu, and the result is whatever Unload
// reports.
bool Close(Form& form) { return form.Unload(unload_mode::kFormControlMenu); }

}  // namespace velmora::user
