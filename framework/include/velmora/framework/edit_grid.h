#pragma once
// CEditGrid: spreadsheet-like editing over a read-only Grid.
//
// A dialog owns a Grid and a TextBox and hands both to Init. From then on the class
// handles their events: a typed character or Enter (or a double click) on the grid
// lays the text box, borderless, over the current cell; typing replaces the cell's
// text, Enter keeps it for editing; Enter or leaving the cell writes the text back,
// Escape throws it away; the arrow keys move between cells while editing. Columns
// may be read-only or shown as check marks ("x" when ticked) that toggle on click.
//
// Init chains to event handlers the dialog has already assigned to the two controls
// (this class's handling runs first), so a dialog assigns its own grid and text box
// handlers before calling Init. The class may be destroyed before or after the
// controls; its handlers then do nothing more than the dialog's own.
//
// Row and column numbers are the grid's (from 0, fixed rows and columns included).

#include <cstdint>
#include <memory>

namespace velmora {

class Grid;
class TextBox;

class CEditGrid {
 public:
  CEditGrid();
  ~CEditGrid();
  CEditGrid(const CEditGrid&) = delete;
  CEditGrid& operator=(const CEditGrid&) = delete;

  // Attaches the grid and the overlay text box; hides the box and makes it flat and
  // borderless.
  void Init(Grid& theGrid, TextBox& theEdit);

  void MakeColumnNotEditable(int16_t colNum);
  // The column shows check marks; it is read-only as well.
  void MakeColumnCheckbox(int16_t colNum);

  // Raises error 1 "This field must be a number between <min> and <max>." (bounds in
  // general number form) unless the cell's text is a number in [minVal, maxVal],
  // after bringing the cell into view. Returns the number.
  double ValidateCellDouble(int16_t theRow, int16_t theCol, double minVal, double maxVal);
  // As ValidateCellDouble for a whole 16-bit number; returns it.
  int16_t ValidateCellInteger(int16_t theRow, int16_t theCol, int16_t minVal, int16_t maxVal);

  // Ticking makes the cell current, centres it and writes "x"; unticking writes the
  // empty text into the cell.
  void SetCheck(int16_t theRow, int16_t theCol, bool checked);
  // True when the cell's text is not empty.
  bool GetCheck(int16_t theRow, int16_t theCol) const;

  // Gives the grid the focus, makes the cell current and scrolls its row (column) to
  // the first visible one when it is not visible.
  void ScrollIntoView(int16_t theRow, int16_t theCol);

  // The grid's editing entry point (a key press with its character code, 0 for a
  // double click) and the end of an edit; the event handlers call them.
  void GridEdit(int16_t keyAscii);
  void LeaveEditMode();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// RangeTracer's copy: the same editing, keys and number validation, without check
// columns and integer validation.
class CEditGridBasic {
 public:
  void Init(Grid& theGrid, TextBox& theEdit) { grid_.Init(theGrid, theEdit); }
  void MakeColumnNotEditable(int16_t colNum) { grid_.MakeColumnNotEditable(colNum); }
  double ValidateCellDouble(int16_t theRow, int16_t theCol, double minVal, double maxVal) {
    return grid_.ValidateCellDouble(theRow, theCol, minVal, maxVal);
  }
  void ScrollIntoView(int16_t theRow, int16_t theCol) { grid_.ScrollIntoView(theRow, theCol); }

 private:
  CEditGrid grid_;
};

}  // namespace velmora
