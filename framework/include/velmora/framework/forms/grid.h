#pragma once
// Grid: a read-only table of text cells with fixed (header) rows and columns at the
// top and left, a current cell and a selection. The dialogs make it editable with the
// editable grid (an overlay text box placed on the current cell), so the grid exposes
// the current cell's geometry and the visibility of rows and columns.
//
// Rows and columns count from 0 and include the fixed ones. Geometry is in twips:
// cell positions are relative to the grid's own top-left corner.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "velmora/framework/forms/control.h"

namespace velmora {

class Grid : public Control {
 public:
  static constexpr int32_t kDefaultColWidth = 960;
  static constexpr int32_t kDefaultRowHeight = 240;

  Grid(Form& form, std::string name, std::optional<int16_t> index = {});

  // Resizing keeps the text of the cells that remain; new cells are empty. The
  // current cell and the first visible row and column are pulled back inside.
  int32_t Rows() const noexcept { return rows_; }
  int32_t Cols() const noexcept { return cols_; }
  void SetRows(int32_t rows);
  void SetCols(int32_t cols);
  // Raise 30009 "Invalid Row value" / 30010 "Invalid Col value" beyond the table.
  int32_t FixedRows() const noexcept { return fixed_rows_; }
  int32_t FixedCols() const noexcept { return fixed_cols_; }
  void SetFixedRows(int32_t n);
  void SetFixedCols(int32_t n);

  // The current cell. Changing it raises LeaveCell (still on the old cell), then
  // EnterCell; the selection collapses onto the new cell. An index outside the table
  // raises 30009 / 30010.
  int32_t Row() const noexcept { return row_; }
  int32_t Col() const noexcept { return col_; }
  void SetRow(int32_t row);
  void SetCol(int32_t col);
  // Makes (row, col) current in one move: one LeaveCell, one EnterCell.
  void SetCurrentCell(int32_t row, int32_t col);
  // The far corner of the selection (equal to Row/Col when one cell is selected).
  int32_t RowSel() const noexcept { return row_sel_; }
  int32_t ColSel() const noexcept { return col_sel_; }
  void SetRowSel(int32_t row);
  void SetColSel(int32_t col);

  // Cell text. Raise 381 "Subscript out of range" outside the table.
  const std::string& TextMatrix(int32_t row, int32_t col) const;
  void SetTextMatrix(int32_t row, int32_t col, std::string text);
  // The current cell's text.
  const std::string& Text() const { return TextMatrix(row_, col_); }
  void SetText(std::string text) { SetTextMatrix(row_, col_, std::move(text)); }

  int32_t ColWidth(int32_t col) const;
  void SetColWidth(int32_t col, int32_t width);
  int32_t RowHeight(int32_t row) const;
  void SetRowHeight(int32_t row, int32_t height);

  // First scrollable row and column shown. Changing either raises Scroll.
  int32_t TopRow() const noexcept { return top_row_; }
  int32_t LeftCol() const noexcept { return left_col_; }
  void SetTopRow(int32_t row);
  void SetLeftCol(int32_t col);
  // Whether the row (column) lies entirely inside the grid's Height (Width) given the
  // fixed rows (columns) and the first visible one.
  bool RowIsVisible(int32_t row) const;
  bool ColIsVisible(int32_t col) const;

  // Geometry of the current cell relative to the grid, in twips. Reading the
  // position first scrolls the cell into view (raising Scroll when that moves the
  // grid), as the platform's grid does.
  int32_t CellLeft();
  int32_t CellTop();
  int32_t CellWidth() const { return ColWidth(col_); }
  int32_t CellHeight() const { return RowHeight(row_); }
  // Scrolls so that the current cell is visible.
  void ShowCurrentCell();

  // Alignment of the current cell (0 left top ... 4 centre centre ... 9 general).
  int16_t CellAlignment() const;
  void SetCellAlignment(int16_t alignment);

  // Drawing suspended while false; the text is kept either way.
  bool Redraw() const noexcept { return redraw_; }
  void SetRedraw(bool v) { redraw_ = v; }

  bool CanTakeFocus() const noexcept override { return true; }

  std::function<void()> EnterCell;
  std::function<void()> LeaveCell;
  std::function<void()> Scroll;

 private:
  struct Cell {
    std::string text;
    int16_t alignment = 9;
  };
  void CheckRow(int32_t row) const;
  void CheckCol(int32_t col) const;
  void CheckCell(int32_t row, int32_t col) const;
  Cell& At(int32_t row, int32_t col) { return cells_[static_cast<size_t>(row) * cols_ + col]; }
  const Cell& At(int32_t row, int32_t col) const { return cells_[static_cast<size_t>(row) * cols_ + col]; }
  void Resize(int32_t rows, int32_t cols);
  void MoveTo(int32_t row, int32_t col);

  int32_t rows_ = 2;
  int32_t cols_ = 2;
  int32_t fixed_rows_ = 1;
  int32_t fixed_cols_ = 1;
  int32_t row_ = 1;
  int32_t col_ = 1;
  int32_t row_sel_ = 1;
  int32_t col_sel_ = 1;
  int32_t top_row_ = 1;
  int32_t left_col_ = 1;
  bool redraw_ = true;
  std::vector<Cell> cells_;
  std::vector<int32_t> col_widths_;
  std::vector<int32_t> row_heights_;
};

}  // namespace velmora
