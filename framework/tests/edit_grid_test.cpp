// The editable grid driven the way a user drives it: clicks on cells and typed keys,
// through the same gestures the scripted driver performs.

#include "velmora/framework/edit_grid.h"

#include <gtest/gtest.h>

#include <string>

#include "velmora/framework/error.h"
#include "velmora/framework/forms.h"

namespace velmora {
namespace {

// A mass table as the dialogs lay it out: a header row and column, two number
// columns (the second read-only) and a check column; three rows fit on screen.
class GridForm : public Form {
 public:
  // Eight rows by four columns, with row 0 and column 0 as headers; the height of four default
  // rows fits the header and three data rows. Column 1 holds row*100+12 (112 up to 712) and row 1
  // is then set to "12", so Cell(3, 1) reads "312". Column 2 holds "0.5" and column 3 starts
  // empty, which is unticked.
  GridForm()
      : Form("frmGrid"),
        grid(Add<Grid>("grdMasses", Bounds{120, 240, 4000, 4 * Grid::kDefaultRowHeight})),
        edit(Add<TextBox>("txtGridMassesEdit")),
        other(Add<TextBox>("txtOther")) {
    grid.SetRows(8);
    grid.SetCols(4);
    grid.SetFontName("Arial");
    grid.SetFontSize(10);
    for (int32_t row = 1; row < grid.Rows(); ++row) {
      grid.SetTextMatrix(row, 1, std::to_string(row * 100 + 12));
      grid.SetTextMatrix(row, 2, "0.5");
    }
    grid.SetTextMatrix(1, 1, "12");
    // The count lets a test confirm that the edit grid's own LeaveCell work chains to this handler
    // rather than replacing it.
    grid.LeaveCell = [this] { ++leaveCellCount; };  // the dialog's own handler, chained
    Load();
  }

  // These refer to controls owned by the form through Add, so they stay valid as long as the form
  // lives.
  Grid& grid;
  TextBox& edit;
  TextBox& other;
  int leaveCellCount = 0;
};

class EditGridTest : public ::testing::Test {
 protected:
  // Column 1 stays editable, column 2 is read-only and column 3 is a check column.
  void SetUp() override {
    editGrid_.Init(form_.grid, form_.edit);
    editGrid_.MakeColumnNotEditable(2);
    editGrid_.MakeColumnCheckbox(3);
  }
  // The key goes to whichever control has the focus: the editor while a cell is being edited, the
  // grid otherwise.
  void Press(const char* key) {
    Control* focused = form_.ActiveControl();
    ASSERT_NE(focused, nullptr) << "nothing has the focus";
    user::PressKey(*focused, *user::ParseKey(key));
  }
  std::string Cell(int32_t row, int32_t col) const { return form_.grid.TextMatrix(row, col); }

  // form_ is declared first, so editGrid_ is destroyed before the controls it is attached to.
  GridForm form_;
  CEditGrid editGrid_;
};

TEST_F(EditGridTest, InitHidesTheEditorAndMakesItFlat) {
  EXPECT_FALSE(form_.edit.Visible());
  EXPECT_EQ(form_.edit.BorderStyle(), 0);
  EXPECT_EQ(form_.edit.Appearance(), 0);
}

// A typed key replaces the cell's text, so "12" becomes "7"; the gesture ends the edit and the
// focus returns to the grid.
TEST_F(EditGridTest, TypingReplacesTheCell) {
  user::TypeIntoCell(form_.grid, 1, 1, "7");
  EXPECT_EQ(Cell(1, 1), "7");
  EXPECT_FALSE(form_.edit.Visible());
  EXPECT_TRUE(form_.grid.HasFocus());

  user::TypeIntoCell(form_.grid, 2, 1, "-1.5e3");
  EXPECT_EQ(Cell(2, 1), "-1.5e3");
}

// Enter opens the editor on the cell's own text with the caret after it, at 2 for "12"; typing "5"
// appends, and a second Enter writes "125". A double click opens the editor the same way, with the
// caret at 3.
TEST_F(EditGridTest, EnterAndDoubleClickKeepTheTextForEditing) {
  user::ClickCell(form_.grid, 1, 1);
  Press("Enter");
  ASSERT_TRUE(form_.edit.Visible());
  EXPECT_TRUE(form_.edit.HasFocus());
  EXPECT_EQ(form_.edit.Text(), "12");
  EXPECT_EQ(form_.edit.SelStart(), 2) << "caret at the end";
  user::TypeText(form_, "5");
  Press("Enter");
  EXPECT_EQ(Cell(1, 1), "125");

  user::ClickCell(form_.grid, 1, 1, /*doubleClick=*/true);
  ASSERT_TRUE(form_.edit.Visible());
  EXPECT_EQ(form_.edit.Text(), "125");
  EXPECT_EQ(form_.edit.SelStart(), 3);
}

// For cell (2, 1) the editor's left edge is the grid's 120 plus the header column's width plus 30,
// and it is 30 narrower than the column. Its top is 240 plus two row heights, for the header and
// row 1. It takes the grid's font.
TEST_F(EditGridTest, EditorLiesOverTheCellInTheGridsFont) {
  user::ClickCell(form_.grid, 2, 1);
  user::TypeText(form_, "3");
  const Bounds& box = form_.edit.GetBounds();
  EXPECT_EQ(box.left, 120 + Grid::kDefaultColWidth + 30);
  EXPECT_EQ(box.top, 240 + 2 * Grid::kDefaultRowHeight);
  EXPECT_EQ(box.width, Grid::kDefaultColWidth - 30);
  EXPECT_EQ(box.height, Grid::kDefaultRowHeight);
  EXPECT_EQ(form_.edit.FontName(), "Arial");
  EXPECT_EQ(form_.edit.FontSize(), 10);
}

// Escape drops "999" and leaves the cell at "12".
TEST_F(EditGridTest, EscapeDiscardsTheEdit) {
  user::ClickCell(form_.grid, 1, 1);
  user::TypeText(form_, "999");
  EXPECT_EQ(form_.edit.Text(), "999");
  Press("Escape");
  EXPECT_EQ(Cell(1, 1), "12");
  EXPECT_FALSE(form_.edit.Visible());
  EXPECT_TRUE(form_.grid.HasFocus());
}

// Clicking (3, 1) writes "40" into (1, 1) and leaves (3, 1) at "312". Typing then edits the
// current cell (3, 1), and setting another control's text moves the focus away, which writes "41".
TEST_F(EditGridTest, LeavingTheCellWritesTheEdit) {
  // By clicking another cell.
  user::ClickCell(form_.grid, 1, 1);
  user::TypeText(form_, "40");
  user::ClickCell(form_.grid, 3, 1);
  EXPECT_EQ(Cell(1, 1), "40");
  EXPECT_EQ(Cell(3, 1), "312");
  // By moving the focus to another control.
  user::TypeText(form_, "41");
  user::SetText(form_.other, "elsewhere");
  EXPECT_EQ(Cell(3, 1), "41");
  EXPECT_FALSE(form_.edit.Visible());
  EXPECT_GT(form_.leaveCellCount, 0) << "the dialog's own handler still runs";
}

// A cell, a key pressed while editing it, and the cell expected to be current afterwards.
struct ArrowCase {
  const char* name;
  int32_t row;
  int32_t col;
  const char* key;
  int32_t rowAfter;
  int32_t colAfter;
};

class EditGridArrows : public EditGridTest, public ::testing::WithParamInterface<ArrowCase> {};

// The editor holds the cell's text plus "9", for example "129" for (1, 1). Down on the last row
// (7), Up on the first data row and Left on the first data column cannot move, so editing goes on.
TEST_P(EditGridArrows, MoveWhileEditing) {
  const ArrowCase& c = GetParam();
  user::ClickCell(form_.grid, c.row, c.col);
  Press("Enter");  // edit the cell's own text
  ASSERT_TRUE(form_.edit.Visible());
  user::TypeText(form_, "9");
  const std::string typed = form_.edit.Text();
  Press(c.key);
  EXPECT_EQ(form_.grid.Row(), c.rowAfter);
  EXPECT_EQ(form_.grid.Col(), c.colAfter);
  const bool moved = c.rowAfter != c.row || c.colAfter != c.col;
  // A move ends the edit, writing the text into the cell it leaves; no move keeps
  // editing.
  EXPECT_EQ(form_.edit.Visible(), !moved);
  if (moved) {
    EXPECT_EQ(Cell(c.row, c.col), typed);
    EXPECT_TRUE(form_.grid.HasFocus());
  }
}

// Each case's name becomes the suffix of its test's name.
INSTANTIATE_TEST_SUITE_P(Cases, EditGridArrows,
                         ::testing::Values(ArrowCase{"Down", 1, 1, "Down", 2, 1},
                                           ArrowCase{"DownOnLastRow", 7, 1, "Down", 7, 1},
                                           ArrowCase{"Up", 3, 1, "Up", 2, 1},
                                           ArrowCase{"UpOnFirstRow", 1, 1, "Up", 1, 1},
                                           ArrowCase{"Right", 1, 1, "Right", 1, 2},
                                           ArrowCase{"LeftOnFirstColumn", 1, 1, "Left", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The read-only column ignores the typed key. On a disabled grid even a direct GridEdit call opens
// no editor.
TEST_F(EditGridTest, ReadOnlyColumnsAndDisabledGridsAreNotEdited) {
  user::TypeIntoCell(form_.grid, 1, 2, "7");
  EXPECT_EQ(Cell(1, 2), "0.5");
  EXPECT_FALSE(form_.edit.Visible());

  form_.grid.SetEnabled(false);
  editGrid_.GridEdit('7');
  EXPECT_FALSE(form_.edit.Visible());
  EXPECT_EQ(Cell(1, 2), "0.5");
}

// A single click on a check cell switches it between "x" and "" and centres it (alignment 4). The
// typing gesture's own click ticks the cleared (2, 3) and the key does nothing. After SetRowSel(4)
// the selection runs from row 2 to row 4, so a click does not toggle. The double click on (5, 3)
// toggles twice, ticking and then clearing it.
TEST_F(EditGridTest, CheckColumnsToggleOnASingleCellClick) {
  EXPECT_FALSE(editGrid_.GetCheck(2, 3));
  user::ClickCell(form_.grid, 2, 3);
  EXPECT_EQ(Cell(2, 3), "x");
  EXPECT_TRUE(editGrid_.GetCheck(2, 3));
  EXPECT_EQ(form_.grid.CellAlignment(), 4) << "centred";
  user::ClickCell(form_.grid, 2, 3);
  EXPECT_EQ(Cell(2, 3), "");

  // Typing never edits a check cell.
  user::TypeIntoCell(form_.grid, 2, 3, "7");
  EXPECT_EQ(Cell(2, 3), "x") << "the click of the typing gesture ticked it, the key did nothing";

  // Several cells selected: no toggle.
  form_.grid.SetRowSel(4);
  user::Click(form_.grid);
  EXPECT_EQ(Cell(2, 3), "x");

  // A double click is a click followed by a double click: both toggle.
  user::ClickCell(form_.grid, 5, 3, /*doubleClick=*/true);
  EXPECT_EQ(Cell(5, 3), "");
  EXPECT_FALSE(form_.edit.Visible());
}

// Ticking makes (6, 3) the current cell; clearing leaves the current cell at (1, 1).
TEST_F(EditGridTest, SetCheckMovesToTheCellOnlyWhenTicking) {
  editGrid_.SetCheck(6, 3, true);
  EXPECT_EQ(form_.grid.Row(), 6);
  EXPECT_EQ(form_.grid.Col(), 3);
  EXPECT_EQ(Cell(6, 3), "x");
  form_.grid.SetCurrentCell(1, 1);
  editGrid_.SetCheck(6, 3, false);
  EXPECT_EQ(Cell(6, 3), "");
  EXPECT_EQ(form_.grid.Row(), 1);
}

// One call to a validator on a cell's text, with error holding the expected message, or null when
// the text is valid.
struct ValidateCase {
  const char* name;
  const char* text;
  bool integer;
  double minVal;
  double maxVal;
  const char* error;  // null: valid
};

class EditGridValidate : public EditGridTest, public ::testing::WithParamInterface<ValidateCase> {};

// Row 7 is below the three visible rows, so a rejected cell must scroll it into view, while an
// accepted one leaves TopRow at 1. The focus is moved away first so the test can see the validator
// give it back to the grid. A rejection raises error 1 and names the range.
TEST_P(EditGridValidate, Cell) {
  const ValidateCase& c = GetParam();
  constexpr int16_t kRow = 7;  // below the visible rows
  form_.grid.SetTextMatrix(kRow, 1, c.text);
  form_.other.SetFocus();
  try {
    if (c.integer) {
      editGrid_.ValidateCellInteger(kRow, 1, static_cast<int16_t>(c.minVal), static_cast<int16_t>(c.maxVal));
    } else {
      editGrid_.ValidateCellDouble(kRow, 1, c.minVal, c.maxVal);
    }
    EXPECT_EQ(c.error, nullptr) << "accepted";
    EXPECT_EQ(form_.grid.TopRow(), 1) << "a valid cell is not scrolled to";
  } catch (const Error& error) {
    ASSERT_NE(c.error, nullptr) << error.description();
    EXPECT_EQ(error.number(), 1);
    EXPECT_EQ(error.description(), c.error);
    // The faulty cell is brought into view for the user.
    EXPECT_TRUE(form_.grid.HasFocus());
    EXPECT_EQ(form_.grid.Row(), kRow);
    EXPECT_EQ(form_.grid.Col(), 1);
    EXPECT_TRUE(form_.grid.RowIsVisible(kRow));
  }
}

// The bounds are inclusive: "1" passes in 0 to 1 and "1.0001" fails. Blanks are trimmed. "3.0"
// counts as an integer but "2.5" does not. "40000" gets the range message rather than an overflow.
// The bounds print in general number form, as 0.001 and 1000000.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditGridValidate,
    ::testing::Values(
        ValidateCase{"Letters", "abc", false, 0, 1, "This field must be a number between 0 and 1."},
        ValidateCase{"Empty", "", false, 0, 1, "This field must be a number between 0 and 1."},
        ValidateCase{"AboveRange", "1.0001", false, 0, 1, "This field must be a number between 0 and 1."},
        ValidateCase{"GeneralNumberBounds", "5", false, 0.001, 1000000,
                     nullptr},
        ValidateCase{"GeneralNumberMessage", "x", false, 0.001, 1000000,
                     "This field must be a number between 0.001 and 1000000."},
        ValidateCase{"Bound", "1", false, 0, 1, nullptr},
        ValidateCase{"Blanks", " 0.5 ", false, 0, 1, nullptr},
        ValidateCase{"Integer", "3", true, 1, 6, nullptr},
        ValidateCase{"IntegerPointZero", "3.0", true, 1, 6, nullptr},
        ValidateCase{"IntegerFraction", "2.5", true, 1, 6, "This field must be a number between 1 and 6."},
        ValidateCase{"IntegerOverflow", "40000", true, 1, 6, "This field must be a number between 1 and 6."}),
    [](const auto& info) { return std::string(info.param.name); });

// Row 6 is hidden, so it becomes the top row; row 7 is then on screen, so scrolling to it leaves
// TopRow at 6.
TEST_F(EditGridTest, ScrollIntoViewMakesHiddenRowsFirst) {
  editGrid_.ScrollIntoView(6, 1);
  EXPECT_EQ(form_.grid.TopRow(), 6);
  EXPECT_EQ(form_.grid.Row(), 6);
  EXPECT_TRUE(form_.grid.HasFocus());
  editGrid_.ScrollIntoView(7, 1);
  EXPECT_EQ(form_.grid.TopRow(), 6) << "a visible row does not scroll";
}

// The basic grid has read-only columns but no check columns, so column 3 takes typed text.
// Validating "7" against 0 to 1 still raises.
TEST(EditGridBasic, EditsLikeTheFullGrid) {
  GridForm form;
  CEditGridBasic editGrid;
  editGrid.Init(form.grid, form.edit);
  editGrid.MakeColumnNotEditable(2);
  user::TypeIntoCell(form.grid, 1, 1, "7");
  user::TypeIntoCell(form.grid, 1, 2, "7");
  user::TypeIntoCell(form.grid, 1, 3, "7");
  EXPECT_EQ(form.grid.TextMatrix(1, 1), "7");
  EXPECT_EQ(form.grid.TextMatrix(1, 2), "0.5");
  EXPECT_EQ(form.grid.TextMatrix(1, 3), "7") << "no check columns here";
  EXPECT_THROW(editGrid.ValidateCellDouble(1, 3, 0, 1), Error);
}

// The column kinds describe the table, not the controls: declared before Init, or
// before a second Init, they still hold.
TEST(EditGridColumns, DeclaredBeforeInitAreKept) {
  // Column kinds set before Init still apply after it, and still apply after a second Init on
  // another form.
  GridForm form;
  CEditGrid editGrid;
  editGrid.MakeColumnNotEditable(2);
  editGrid.MakeColumnCheckbox(3);
  editGrid.Init(form.grid, form.edit);
  user::TypeIntoCell(form.grid, 1, 2, "7");
  EXPECT_EQ(form.grid.TextMatrix(1, 2), "0.5") << "read-only";
  user::ClickCell(form.grid, 2, 3);
  EXPECT_EQ(form.grid.TextMatrix(2, 3), "x") << "a check column ticks on a click";
  user::TypeIntoCell(form.grid, 1, 1, "7");
  EXPECT_EQ(form.grid.TextMatrix(1, 1), "7") << "other columns stay editable";

  GridForm again;
  editGrid.Init(again.grid, again.edit);
  user::TypeIntoCell(again.grid, 1, 2, "7");
  EXPECT_EQ(again.grid.TextMatrix(1, 2), "0.5") << "read-only after a second Init";
  user::ClickCell(again.grid, 2, 3);
  EXPECT_EQ(again.grid.TextMatrix(2, 3), "x");

  GridForm basic_form;
  CEditGridBasic basic;
  basic.MakeColumnNotEditable(2);
  basic.Init(basic_form.grid, basic_form.edit);
  user::TypeIntoCell(basic_form.grid, 1, 2, "7");
  EXPECT_EQ(basic_form.grid.TextMatrix(1, 2), "0.5") << "RangeTracer's grid";
}

// The edit grid is destroyed while the form lives. Its handlers then do nothing: typing leaves
// "12" and opens no editor.
TEST(EditGridLifetime, ControlsOutliveTheClass) {
  GridForm form;
  {
    CEditGrid editGrid;
    editGrid.Init(form.grid, form.edit);
  }
  // The handlers no longer edit; the grid stays usable.
  user::TypeIntoCell(form.grid, 1, 1, "7");
  EXPECT_EQ(form.grid.TextMatrix(1, 1), "12");
  EXPECT_FALSE(form.edit.Visible());
}

}  // namespace
}  // namespace velmora
