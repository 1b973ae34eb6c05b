#pragma once
// The user's gestures on a form, performed the way the platform performs them.
//
// Every Ui that lets someone act on a form (the scripted driver, the web bridge)
// goes through these functions, so a click or a typed key raises the same events in
// the same order whoever performs it. Each gesture first checks that a user could do
// it at all (the control exists in a reachable state, the item exists, ...) and
// raises GestureError before any event when not; errors raised by the form's own
// handlers pass through unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/framework/error.h"
#include "velmora/framework/forms/control.h"

namespace velmora {

class Form;
class Grid;
class Menu;

namespace user {

// Raised when a gesture is impossible (a disabled or hidden control, a missing item,
// a gesture the control does not take). Number 5, with a description naming the
// control and the reason.
class GestureError : public Error {
 public:
  explicit GestureError(std::string description);
};

// A key as pressed: its virtual-key code for KeyDown/KeyUp, its character for
// KeyPress (0 when the key types none) and the modifiers (shift_state::...).
struct KeyStroke {
  int16_t keyCode = 0;
  int16_t keyAscii = 0;
  int16_t shift = 0;
};

// "Enter" (or "Return"), "Escape" ("Esc"), "Tab", "Backspace", "Delete", "Space",
// "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", "F1".."F12", or
// one character ("7", "a", ","); modifiers precede with '+': "shift+Tab", "ctrl+A".
// Names are case-insensitive. Nothing for anything else.
std::optional<KeyStroke> ParseKey(std::string_view text);

// Clicks into the field and replaces its text (one Change), as a paste does: focus
// moves there first (Validate/LostFocus of the previous control, GotFocus). Takes a
// TextBox (not locked), an editable ComboBox, or a FolderTree (its Path).
void SetText(Control& control, std::string text);

// A mouse click. Left button: focus moves to a focusable control, then the control
// acts as clicked: a button raises Click, a check box toggles (Click), an option
// button is selected (Click, unless it already was), a list or label raises Click. Right button: MouseDown
// and MouseUp with button 2 only (context gestures such as a folder tree's
// new-folder question).
void Click(Control& control, int16_t button = mouse_button::kLeft);
// Click, then DblClick.
void DoubleClick(Control& control);

// Sets a check box to 0 or 1 (a click when it differs, nothing when it is already so),
// or selects an option button (value 1; 0 is refused: a user cannot clear one).
void Check(Control& control, int16_t value);

// Picks an item: in a ComboBox or ListBox the item whose text equals `item`, or "#n"
// for the item at index n (0-based); in a TabControl the page with that caption (the
// '&' ignored) or "#n". Focus moves there first. A multiple-choice list toggles the
// item's selection.
void Choose(Control& control, std::string_view item);

// Presses a key with the focus in `control` (focus moves there first). Enter presses
// the form's Default button and Escape its Cancel button when it has one, as the
// platform does, and the control then sees no key at all. Otherwise: KeyDown; when
// the key types a character, KeyPress (which may change or swallow it) and, in a text
// box, the character edits the text at the caret (Backspace deletes before it,
// Delete after it; arrows, Home and End move the caret); then KeyUp.
void PressKey(Control& control, const KeyStroke& key);

// Types each character of `text` as a key into whichever control holds the focus
// at that moment (a grid's editor may take the focus after the first key).
void TypeText(Form& form, std::string_view text);

// Raises the menu item's Click (refused when it or its menu is disabled or hidden).
void ClickMenu(Menu& item);

// Clicks a cell: focus moves to the grid, the cell becomes current (LeaveCell,
// EnterCell), then Click (and DblClick when `doubleClick`). Fixed cells are refused.
void ClickCell(Grid& grid, int32_t row, int32_t col, bool doubleClick = false);

// Types `text` into a cell: ClickCell, then the characters go to the focused control
// (the grid's KeyPress opens its editor) and Enter ends the edit. A grid without a
// KeyPress handler has no editor: the text is written into the cell directly.
void TypeIntoCell(Grid& grid, int32_t row, int32_t col, std::string_view text);

// A property of a control as text, the way a user reads it off the form (and a
// session file checks it): Text, Caption, ToolTipText, Path; Value (check box 0/1/2,
// option button 1/0, progress bar in general number form); Enabled and Visible
// ("True"/"False", the control's own flag); ListIndex, ListCount, List(i); Tab and
// TabCaption(i); Rows, Cols, Row, Col, TextMatrix(r,c) of a grid. Property names are
// case-insensitive. Nothing when the control has no such property.
std::optional<std::string> ReadProperty(const Control& control, std::string_view property);

// The window's close box: OnQueryUnload with unload_mode::kFormControlMenu, then
// OnUnload. Returns false when the form refused to close.
bool Close(Form& form);

}  // namespace user
}  // namespace velmora
