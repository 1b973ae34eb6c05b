/*
 * Makes a grid editable by laying a hidden text box over the current cell when the user types or
 * double-clicks, and writing the box's text back into the cell when the edit ends. Init chains
 * handlers in front of any the controls already have; they reach the shared State only through a
 * weak pointer, so on old controls after a later Init, or after the CEditGrid is gone, they do
 * nothing. An error inside a handler is shown in a message box instead of thrown. Columns can be
 * read-only or check boxes, whose cells hold "x" or nothing and toggle on a single-cell click.
 */
#include "velmora/framework/edit_grid.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "velmora/framework/codepage.h"
#include "velmora/framework/error.h"
#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/grid.h"
#include "velmora/framework/forms/text_box.h"
#include "velmora/framework/number_utils.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/ui.h"

namespace velmora {

namespace {

// The editor sits 30 twips inside the cell's left edge so the grid line stays visible.
constexpr int32_t kEditInset = 30;
constexpr int16_t kAlignCenterCenter = 4;

// Error number 1, with both limits written by GeneralNumber, serves both validations.
Error OutOfRange(double minVal, double maxVal) {
  return Error(1, "This field must be a number between " + GeneralNumber(minVal) + " and " + GeneralNumber(maxVal) +
                      ".");
}

// Runs an event handler's work; an error is shown, not passed on, so the grid stays
// usable.
void Guarded(const char* title, const std::function<void()>& work) {
  try {
    work();
  } catch (const Error& error) {
    // Only the host's Error is caught; any other exception leaves the handler.
    MsgBox(error.description(), mb::kOKOnly, title);
  }
}

// Chains a new handler in front of the one already assigned.
template <class... Args, class Handler>
void Chain(std::function<void(Args...)>& slot, Handler ours) {
  // The earlier handler is captured by value and runs after ours, so it still sees each event.
  slot = [ours = std::move(ours), previous = slot](Args... args) {
    ours(args...);
    if (previous) previous(args...);
  };
}

}  // namespace

struct CEditGrid::State {
  Grid* grid = nullptr;
  TextBox* edit = nullptr;
  std::vector<int16_t> readOnlyColumns;
  std::vector<int16_t> checkColumns;

  bool IsReadOnly(int32_t col) const {
    return std::find(readOnlyColumns.begin(), readOnlyColumns.end(), col) != readOnlyColumns.end();
  }
  bool IsCheck(int32_t col) const {
    return std::find(checkColumns.begin(), checkColumns.end(), col) != checkColumns.end();
  }
  // Check-box columns are also read-only, so they never get the text box; a disabled grid opens no
  // editor.
  bool CurrentCellEditable() const { return grid->Enabled() && !IsReadOnly(grid->Col()); }

  void RequireInit() const {
    if (grid == nullptr || edit == nullptr) throw Error::ObjectNotSet();
  }

  void GridEdit(int16_t keyAscii) {
    RequireInit();
    // With the editor already showing, only its text is reset below; for a cell that cannot be
    // edited, the text is still set on the hidden box.
    if (!edit->Visible() && CurrentCellEditable()) {
      edit->SetFontName(grid->FontName());
      edit->SetFontSize(grid->FontSize());
      // Reading the cell's position scrolls it into view first.
      const int32_t cell_left = grid->CellLeft();
      const int32_t cell_top = grid->CellTop();
      // Left, top, width, height: the width loses the inset so the box's right edge stays on the
      // cell's.
      edit->Move({grid->Left() + cell_left + kEditInset, grid->Top() + cell_top, grid->CellWidth() - kEditInset,
                  grid->CellHeight()});
      edit->SetVisible(true);
      edit->SetFocus();
    }
    // A key above Space, or a negative code holding a high byte, starts fresh text; 0 from a
    // double-click, Space and control keys keep the cell's text.
    if (keyAscii > key::kSpace || keyAscii < 0) {
      // Typing replaces the cell: the box starts with the typed character.
      const char byte = static_cast<char>(keyAscii & 0xFF);
      // For example keyAscii 233 gives byte 0xE9, which becomes a two-byte UTF-8 character, and
      // the caret goes after both bytes.
      const std::string typed =
          static_cast<unsigned char>(byte) < 0x80 ? std::string(1, byte) : Cp1252ToUtf8(std::string_view(&byte, 1));
      edit->SetText(typed);
      edit->SetSelStart(static_cast<int>(typed.size()));
    } else {
      const std::string& text = grid->Text();
      edit->SetText(text);
      edit->SetSelStart(static_cast<int>(text.size()));
    }
  }

  void LeaveEditMode() {
    // Returns unless the box is showing, so the several triggers wired in Init write the cell once
    // per edit.
    if (grid == nullptr || edit == nullptr || !edit->Visible()) return;
    grid->SetText(edit->Text());
    edit->SetVisible(false);
  }

  // The focus has nowhere to go when the editor it was in disappears; the grid is
  // where the user is working.
  void FocusGridIfNothingHasFocus() {
    if (grid->Parent().ActiveControl() == nullptr) grid->SetFocus();
  }

  void EditKeyDown(int16_t& keyCode) {
    // Every handled key is cleared to 0 so the box does not act on it as well.
    switch (keyCode) {
      case key::kEscape:
        // Hide without writing: the edit is discarded.
        edit->SetVisible(false);
        // Hiding first means the grid's GotFocus handler finds the box hidden and writes nothing.
        grid->SetFocus();
        keyCode = 0;
        break;
      case key::kReturn:
        // Taking the focus back ends the edit and writes the text.
        grid->SetFocus();
        keyCode = 0;
        break;
      case key::kDown:
        // Moves stop at the last row and column, and at the first row and column after the fixed
        // ones.
        if (grid->Row() < grid->Rows() - 1) {
          grid->SetRow(grid->Row() + 1);
          FocusGridIfNothingHasFocus();
        }
        keyCode = 0;
        break;
      case key::kUp:
        if (grid->Row() > grid->FixedRows()) {
          grid->SetRow(grid->Row() - 1);
          FocusGridIfNothingHasFocus();
        }
        keyCode = 0;
        break;
      case key::kRight:
        if (grid->Col() < grid->Cols() - 1) {
          grid->SetCol(grid->Col() + 1);
          FocusGridIfNothingHasFocus();
        }
        keyCode = 0;
        break;
      case key::kLeft:
        if (grid->Col() > grid->FixedCols()) {
          grid->SetCol(grid->Col() - 1);
          FocusGridIfNothingHasFocus();
        }
        keyCode = 0;
        break;
      default:
        break;
    }
  }

  void ToggleCheckOnClick(CEditGrid& owner) {
    // Only a click that selects a single cell in a check-box column toggles it, through the
    // owner's GetCheck and SetCheck.
    const bool one_cell = grid->RowSel() == grid->Row() && grid->ColSel() == grid->Col();
    if (!one_cell || !IsCheck(grid->Col())) return;
    const auto row = static_cast<int16_t>(grid->Row());
    const auto col = static_cast<int16_t>(grid->Col());
    owner.SetCheck(row, col, !owner.GetCheck(row, col));
  }
};

CEditGrid::CEditGrid() : state_(std::make_shared<State>()) {}

CEditGrid::~CEditGrid() = default;

void CEditGrid::Init(Grid& theGrid, TextBox& theEdit) {
  // A second Init starts over with the new controls; the old ones keep handlers that
  // no longer find this state. The read-only and check-box columns belong to the
  // table, not to the controls: those declared before Init (or before a second Init)
  // stay.
  auto fresh = std::make_shared<State>();
  // The columns move from the previous State, which old handlers' weak pointers no longer reach
  // once it is replaced.
  fresh->readOnlyColumns = std::move(state_->readOnlyColumns);
  fresh->checkColumns = std::move(state_->checkColumns);
  state_ = std::move(fresh);
  state_->grid = &theGrid;
  state_->edit = &theEdit;
  // The box stays hidden until an edit opens it.
  theEdit.SetVisible(false);
  theEdit.SetAppearance(0);
  theEdit.SetBorderStyle(0);

  const std::weak_ptr<State> weak = state_;
  auto with_state = [weak](auto&& work) {
    if (auto state = weak.lock()) work(*state);
  };

  Chain(theGrid.KeyPress, [this, with_state](int16_t& keyAscii) {
    with_state([&](State&) { Guarded("Error in CEditGrid.GridEdit", [&] { GridEdit(keyAscii); }); });
  });
  // Each step is guarded on its own, so a failure opening the editor does not stop the check
  // toggle.
  Chain(theGrid.DblClick, [this, with_state] {
    with_state([&](State& state) {
      Guarded("Error in CEditGrid.GridEdit", [&] { GridEdit(0); });
      Guarded("Error in CEditGrid.GridEdit", [&] { state.ToggleCheckOnClick(*this); });
    });
  });
  Chain(theGrid.Click, [this, with_state] {
    with_state([&](State& state) { Guarded("Error in CEditGrid.GridEdit", [&] { state.ToggleCheckOnClick(*this); }); });
  });
  // Leaving the cell, scrolling, the grid regaining focus and the box losing it each end the edit.
  const auto leave = [with_state] {
    with_state([](State& state) { Guarded("Error in CEditGrid.LeaveEditMode", [&] { state.LeaveEditMode(); }); });
  };
  Chain(theGrid.LeaveCell, leave);
  Chain(theGrid.Scroll, leave);
  Chain(theGrid.GotFocus, leave);
  Chain(theEdit.LostFocus, leave);
  // The second KeyDown argument is not used.
  Chain(theEdit.KeyDown, [with_state](int16_t& keyCode, int16_t) {
    with_state([&](State& state) { Guarded("Error in CEditGrid.m_editKeyDown", [&] { state.EditKeyDown(keyCode); }); });
  });
  Chain(theEdit.KeyPress, [with_state](int16_t& keyAscii) {
    // Enter ends the edit in KeyDown; its character would only ring the bell.
    with_state([&](State&) {
      if (keyAscii == key::kReturn || keyAscii == key::kEscape) keyAscii = 0;
    });
  });
}

// Columns are only added: a repeat is stored again and nothing removes one.
void CEditGrid::MakeColumnNotEditable(int16_t colNum) { state_->readOnlyColumns.push_back(colNum); }

void CEditGrid::MakeColumnCheckbox(int16_t colNum) {
  state_->readOnlyColumns.push_back(colNum);
  state_->checkColumns.push_back(colNum);
}

// Returns the parsed value; on failure the cell is focused and shown before the range error is
// thrown.
double CEditGrid::ValidateCellDouble(int16_t theRow, int16_t theCol, double minVal, double maxVal) {
  state_->RequireInit();
  double value = 0;
  if (!IsNumberInRange(state_->grid->TextMatrix(theRow, theCol), minVal, maxVal, value)) {
    ScrollIntoView(theRow, theCol);
    throw OutOfRange(minVal, maxVal);
  }
  return value;
}

int16_t CEditGrid::ValidateCellInteger(int16_t theRow, int16_t theCol, int16_t minVal, int16_t maxVal) {
  state_->RequireInit();
  int16_t value = 0;
  if (!IsIntegerInRange(state_->grid->TextMatrix(theRow, theCol), minVal, maxVal, value)) {
    ScrollIntoView(theRow, theCol);
    throw OutOfRange(minVal, maxVal);
  }
  return value;
}

void CEditGrid::SetCheck(int16_t theRow, int16_t theCol, bool checked) {
  state_->RequireInit();
  Grid& grid = *state_->grid;
  if (checked) {
    // Only checking makes the cell current before aligning it; unchecking just clears the text.
    grid.SetCurrentCell(theRow, theCol);
    grid.SetCellAlignment(kAlignCenterCenter);
    grid.SetTextMatrix(theRow, theCol, "x");
  } else {
    grid.SetTextMatrix(theRow, theCol, "");
  }
}

bool CEditGrid::GetCheck(int16_t theRow, int16_t theCol) const {
  state_->RequireInit();
  // Any non-empty text counts as checked, not only "x".
  return !state_->grid->TextMatrix(theRow, theCol).empty();
}

void CEditGrid::ScrollIntoView(int16_t theRow, int16_t theCol) {
  state_->RequireInit();
  Grid& grid = *state_->grid;
  grid.SetFocus();
  grid.SetCurrentCell(theRow, theCol);
  // A hidden row or column is scrolled to become the top row or left column.
  if (!grid.RowIsVisible(theRow)) grid.SetTopRow(theRow);
  if (!grid.ColIsVisible(theCol)) grid.SetLeftCol(theCol);
}

void CEditGrid::GridEdit(int16_t keyAscii) { state_->GridEdit(keyAscii); }

void CEditGrid::LeaveEditMode() {
  // It returns quietly before Init, where the other public methods raise.
  if (state_) state_->LeaveEditMode();
}

}  // namespace velmora
