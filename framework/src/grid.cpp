/*
 * Keeps a grid's cells in one row-major vector, with a width per column and a height per row. It
 * also tracks a current cell, a selection end, a scroll origin and counts of fixed header rows and
 * columns. Resize reallocates the cells and pulls every position back inside. MoveTo is where the
 * current cell changes and LeaveCell and EnterCell fire, while SetTopRow and SetLeftCol fire
 * Scroll. Visibility tests and CellLeft and CellTop add the fixed sizes to the sizes counted from
 * the scroll origin.
 */
#include "velmora/framework/forms/grid.h"

#include <algorithm>

#include "velmora/framework/error.h"

namespace velmora {

namespace {
Error InvalidRow() { return Error(30009, "Invalid Row value"); }
Error InvalidCol() { return Error(30010, "Invalid Col value"); }
Error BadSubscript() { return Error(381, "Subscript out of range"); }
}  // namespace

Grid::Grid(Form& form, std::string name, std::optional<int16_t> index)
    : Control(form, ControlKind::Grid, std::move(name), index) {
  // cells_ is still empty here, so Resize only allocates the initial size without copying.
  Resize(rows_, cols_);
}

void Grid::CheckRow(int32_t row) const {
  if (row < 0 || row >= rows_) throw InvalidRow();
}

void Grid::CheckCol(int32_t col) const {
  if (col < 0 || col >= cols_) throw InvalidCol();
}

void Grid::CheckCell(int32_t row, int32_t col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) throw BadSubscript();
}

void Grid::Resize(int32_t rows, int32_t cols) {
  std::vector<Cell> cells(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  const int32_t keep_rows = std::min(rows, rows_);
  const int32_t keep_cols = std::min(cols, cols_);
  // The copy reads the old cells through At while rows_ and cols_ still hold the old size, which
  // is why both are assigned only afterwards.
  if (!cells_.empty()) {
    for (int32_t r = 0; r < keep_rows; ++r) {
      for (int32_t c = 0; c < keep_cols; ++c) {
        // The target index uses the new column count. Going from 3x4 to 2x5 keeps rows 0-1 and
        // columns 0-3, and old cell (1,2) lands at 1*5+2 = 7.
        cells[static_cast<size_t>(r) * cols + c] = std::move(At(r, c));
      }
    }
  }
  cells_ = std::move(cells);
  rows_ = rows;
  cols_ = cols;
  col_widths_.resize(static_cast<size_t>(cols), kDefaultColWidth);
  row_heights_.resize(static_cast<size_t>(rows), kDefaultRowHeight);
  // Pull the current cell, the selection and the scroll position back inside.
  const int32_t last_row = std::max(rows_ - 1, 0);
  const int32_t last_col = std::max(cols_ - 1, 0);
  row_ = std::min(row_, last_row);
  col_ = std::min(col_, last_col);
  row_sel_ = std::min(row_sel_, last_row);
  col_sel_ = std::min(col_sel_, last_col);
  // The lower bound is capped at the last row so that the clamp stays valid even when the fixed
  // rows reach that row.
  top_row_ = std::clamp(top_row_, std::min(fixed_rows_, last_row), last_row);
  left_col_ = std::clamp(left_col_, std::min(fixed_cols_, last_col), last_col);
}

void Grid::SetRows(int32_t rows) {
  if (rows < 1 || rows < fixed_rows_) throw Error(380, "Invalid property value");
  Resize(rows, cols_);
}

void Grid::SetCols(int32_t cols) {
  if (cols < 1 || cols < fixed_cols_) throw Error(380, "Invalid property value");
  Resize(rows_, cols);
}

void Grid::SetFixedRows(int32_t n) {
  // n must stay below rows_ so that a scrollable row remains. The scroll origin, and a current row
  // that sits inside the header, are pushed below it without events.
  if (n < 0 || n >= rows_) throw Error(380, "Invalid property value");
  fixed_rows_ = n;
  top_row_ = std::max(top_row_, n);
  if (row_ < n) row_ = row_sel_ = n;
}

void Grid::SetFixedCols(int32_t n) {
  if (n < 0 || n >= cols_) throw Error(380, "Invalid property value");
  fixed_cols_ = n;
  left_col_ = std::max(left_col_, n);
  if (col_ < n) col_ = col_sel_ = n;
}

void Grid::MoveTo(int32_t row, int32_t col) {
  // Choosing the current cell again only collapses the selection and fires nothing.
  if (row == row_ && col == col_) {
    row_sel_ = row;
    col_sel_ = col;
    return;
  }
  // LeaveCell sees the old position and EnterCell the new one, so handlers that read Row and Col
  // depend on this order.
  if (LeaveCell) LeaveCell();
  row_ = row;
  col_ = col;
  row_sel_ = row;
  col_sel_ = col;
  if (EnterCell) EnterCell();
}

void Grid::SetRow(int32_t row) {
  CheckRow(row);
  MoveTo(row, col_);
}

void Grid::SetCol(int32_t col) {
  CheckCol(col);
  MoveTo(row_, col);
}

void Grid::SetCurrentCell(int32_t row, int32_t col) {
  CheckRow(row);
  CheckCol(col);
  MoveTo(row, col);
}

void Grid::SetRowSel(int32_t row) {
  CheckRow(row);
  row_sel_ = row;
}

void Grid::SetColSel(int32_t col) {
  CheckCol(col);
  col_sel_ = col;
}

const std::string& Grid::TextMatrix(int32_t row, int32_t col) const {
  // Bad coordinates here raise the subscript error, not the Row or Col errors that the setters
  // raise.
  CheckCell(row, col);
  return At(row, col).text;
}

void Grid::SetTextMatrix(int32_t row, int32_t col, std::string text) {
  CheckCell(row, col);
  At(row, col).text = std::move(text);
}

int32_t Grid::ColWidth(int32_t col) const {
  if (col < 0 || col >= cols_) throw BadSubscript();
  return col_widths_[static_cast<size_t>(col)];
}

void Grid::SetColWidth(int32_t col, int32_t width) {
  if (col < 0 || col >= cols_ || width < 0) throw BadSubscript();
  col_widths_[static_cast<size_t>(col)] = width;
}

int32_t Grid::RowHeight(int32_t row) const {
  if (row < 0 || row >= rows_) throw BadSubscript();
  return row_heights_[static_cast<size_t>(row)];
}

void Grid::SetRowHeight(int32_t row, int32_t height) {
  if (row < 0 || row >= rows_ || height < 0) throw BadSubscript();
  row_heights_[static_cast<size_t>(row)] = height;
}

void Grid::SetTopRow(int32_t row) {
  // Only a scrollable row can become the top row, and Scroll fires only on an actual change.
  if (row < fixed_rows_ || row >= rows_) throw InvalidRow();
  if (row == top_row_) return;
  top_row_ = row;
  if (Scroll) Scroll();
}

void Grid::SetLeftCol(int32_t col) {
  if (col < fixed_cols_ || col >= cols_) throw InvalidCol();
  if (col == left_col_) return;
  left_col_ = col;
  if (Scroll) Scroll();
}

bool Grid::RowIsVisible(int32_t row) const {
  CheckRow(row);
  // A grid that was never given a size shows everything.
  if (Height() <= 0) return true;
  int32_t bottom = 0;
  for (int32_t r = 0; r < fixed_rows_; ++r) bottom += row_heights_[static_cast<size_t>(r)];
  // Fixed rows are always visible. Another row counts only when its bottom edge fits, so a partly
  // shown row does not. With one fixed row, all heights 240, Height 1000 and top row 1, row 3 ends
  // at 240+3*240 = 960 and is visible, while row 4 ends at 1200 and is not.
  if (row < fixed_rows_) return true;
  if (row < top_row_) return false;
  for (int32_t r = top_row_; r <= row; ++r) bottom += row_heights_[static_cast<size_t>(r)];
  return bottom <= Height();
}

bool Grid::ColIsVisible(int32_t col) const {
  CheckCol(col);
  if (Width() <= 0) return true;
  int32_t right = 0;
  for (int32_t c = 0; c < fixed_cols_; ++c) right += col_widths_[static_cast<size_t>(c)];
  if (col < fixed_cols_) return true;
  if (col < left_col_) return false;
  for (int32_t c = left_col_; c <= col; ++c) right += col_widths_[static_cast<size_t>(c)];
  return right <= Width();
}

void Grid::ShowCurrentCell() {
  // A current row inside the header needs no scrolling.
  if (row_ >= fixed_rows_) {
    if (row_ < top_row_) {
      SetTopRow(row_);
    } else {
      // Scroll down one row at a time until the current row fits (or is first).
      int32_t top = top_row_;
      while (top < row_) {
        int32_t bottom = 0;
        for (int32_t r = 0; r < fixed_rows_; ++r) bottom += row_heights_[static_cast<size_t>(r)];
        for (int32_t r = top; r <= row_; ++r) bottom += row_heights_[static_cast<size_t>(r)];
        // The loop stops at top == row_ even if that row alone overflows. With one fixed row,
        // heights of 240, Height 1000, top 1 and current row 6, tops 1, 2 and 3 give 1680, 1440
        // and 1200, and top 4 gives 960, so row 4 becomes the top row.
        if (Height() <= 0 || bottom <= Height()) break;
        ++top;
      }
      SetTopRow(top);
    }
  }
  if (col_ >= fixed_cols_) {
    if (col_ < left_col_) {
      SetLeftCol(col_);
    } else {
      int32_t left = left_col_;
      while (left < col_) {
        int32_t right = 0;
        for (int32_t c = 0; c < fixed_cols_; ++c) right += col_widths_[static_cast<size_t>(c)];
        for (int32_t c = left; c <= col_; ++c) right += col_widths_[static_cast<size_t>(c)];
        if (Width() <= 0 || right <= Width()) break;
        ++left;
      }
      SetLeftCol(left);
    }
  }
}

// The current cell is scrolled into view first, so merely reading the position can fire Scroll.
int32_t Grid::CellLeft() {
  ShowCurrentCell();
  int32_t x = 0;
  if (col_ < fixed_cols_) {
    // A fixed column's position is just the sum of the widths before it, whatever the scroll
    // position.
    for (int32_t c = 0; c < col_; ++c) x += col_widths_[static_cast<size_t>(c)];
    return x;
  }
  for (int32_t c = 0; c < fixed_cols_; ++c) x += col_widths_[static_cast<size_t>(c)];
  for (int32_t c = left_col_; c < col_; ++c) x += col_widths_[static_cast<size_t>(c)];
  return x;
}

int32_t Grid::CellTop() {
  ShowCurrentCell();
  int32_t y = 0;
  if (row_ < fixed_rows_) {
    for (int32_t r = 0; r < row_; ++r) y += row_heights_[static_cast<size_t>(r)];
    return y;
  }
  for (int32_t r = 0; r < fixed_rows_; ++r) y += row_heights_[static_cast<size_t>(r)];
  for (int32_t r = top_row_; r < row_; ++r) y += row_heights_[static_cast<size_t>(r)];
  return y;
}

int16_t Grid::CellAlignment() const { return At(row_, col_).alignment; }

void Grid::SetCellAlignment(int16_t alignment) { At(row_, col_).alignment = alignment; }

}  // namespace velmora
