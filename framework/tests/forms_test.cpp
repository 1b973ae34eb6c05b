// The UI model's controls behave as the dialogs' platform does: property setters
// raise the events user gestures raise, lists and grids keep their indices straight.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/framework/forms.h"
#include "velmora/framework/number_utils.h"
#include "velmora/framework/script_description.h"
#include "velmora/framework/testing/error_capture.h"

namespace velmora {
namespace {

using velmora::testing::ErrorNumberOf;

TEST(Controls, SettersRaiseTheEventsOfTheUsersGesture) {
  Form form("frmTest");
  std::vector<std::string> log;
  auto& check = form.Add<CheckBox>("chkOverlay");
  // The handler reads Value(), so Click is raised after the new value is stored. SetValue raises
  // it only when the value changes, so the three calls log "check 1" and "check 0".
  check.Click = [&] { log.push_back("check " + std::to_string(check.Value())); };
  check.SetValue(1);
  check.SetValue(1);  // unchanged: no event
  check.SetValue(0);

  // Option buttons are exclusive within their container only.
  auto& frame1 = form.Add<Frame>("Frame1");
  auto& frame2 = form.Add<Frame>("Frame2");
  // MassOpt(0) and FormOpt(0) share Frame1, while MassOpt(1) sits alone in Frame2. The shared name
  // with different indices forms the control array checked further down.
  auto& mass0 = form.Add<OptionButton>("MassOpt", 0);
  auto& formula0 = form.Add<OptionButton>("FormOpt", 0);
  auto& mass1 = form.Add<OptionButton>("MassOpt", 1);
  mass0.SetContainer(frame1);
  formula0.SetContainer(frame1);
  mass1.SetContainer(frame2);
  // Both MassOpt buttons stay set because they are in different frames. Setting FormOpt(0)
  // afterwards clears only MassOpt(0), its neighbour in Frame1. Only FormOpt(0) has a Click
  // handler, so it is the only option entry in the log.
  mass0.SetValue(true);
  mass1.SetValue(true);
  formula0.Click = [&] { log.push_back("FormOpt(0)"); };
  formula0.SetValue(true);
  EXPECT_FALSE(mass0.Value());
  EXPECT_TRUE(mass1.Value());

  auto& box = form.Add<TextBox>("sigma");
  // Change is raised only when the text differs, so the second "3" adds nothing to the log.
  box.Change = [&] { log.push_back("change " + box.Text()); };
  box.SetText("3");
  box.SetText("3");
  EXPECT_EQ(log, (std::vector<std::string>{"check 1", "check 0", "FormOpt(0)", "change 3"}));

  // Lookup ignores case and takes the "Name(index)" form. The array lists its members in index
  // order, and an index with no control gives null rather than an error.
  EXPECT_EQ(form.FindByFullName("massopt(1)"), &mass1);
  EXPECT_EQ(form.ControlArray("MassOpt"), (std::vector<Control*>{&mass0, &mass1}));
  EXPECT_EQ(form.FindByFullName("MassOpt(2)"), nullptr);
  // Get raises 730 for an unknown name and 13 when the name belongs to another control type. Add
  // raises 5 for a name that differs from an existing one only in case.
  EXPECT_EQ(ErrorNumberOf([&] { form.Get<TextBox>("nothing"); }), 730);
  EXPECT_EQ(ErrorNumberOf([&] { form.Get<TextBox>("chkOverlay"); }), 13);
  EXPECT_EQ(ErrorNumberOf([&] { form.Add<TextBox>("SIGMA"); }), 5);
}

TEST(Controls, ListsKeepTheCurrentItemAndItemDataAcrossEdits) {
  Form form("frmTest");
  auto& list = form.Add<ListBox>("lstTransferAvail");
  int clicks = 0;
  list.Click = [&] { ++clicks; };
  // Each item's ItemData is its position plus one when it is added, so A, B and C carry 1, 2 and 3
  // and can be followed as indices shift.
  for (const char* name : {"A", "B", "C"}) {
    list.AddItem(name);
    list.SetItemData(list.NewIndex(), list.NewIndex() + 1);
  }
  // Selecting "C" raises the test's only Click. The later shifts from inserting and removing move
  // ListIndex without a Click, so clicks stays 1.
  list.SetListIndex(2);
  // Inserting at 0 sets NewIndex to 0 and pushes "C" from 2 to 3. Removing "A" at 1 leaves first,
  // B, C: ListIndex drops back to 2 and ItemData(2) is still C's 3. Removing the selected item
  // leaves nothing selected.
  list.AddItem("first", 0);
  EXPECT_EQ(list.NewIndex(), 0);
  EXPECT_EQ(list.ListIndex(), 3);  // still "C"
  list.RemoveItem(1);
  EXPECT_EQ(list.ListIndex(), 2);
  EXPECT_EQ(list.ItemData(2), 3);
  list.RemoveItem(2);
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(clicks, 1);
  // Reading past the end raises 9, while selecting past the end raises 380.
  EXPECT_EQ(ErrorNumberOf([&] { list.List(5); }), 9);
  EXPECT_EQ(ErrorNumberOf([&] { list.SetListIndex(5); }), 380);

  auto& combo = form.Add<ComboBox>("PolarityCmb");
  combo.AddItem("+");
  combo.AddItem("-");
  // In the drop-down list style SetText only selects an existing item. "-" picks index 1, and text
  // that matches no item raises 383.
  combo.SetStyle(ComboBox::kDropdownList);
  combo.SetText("-");
  EXPECT_EQ(combo.ListIndex(), 1);
  EXPECT_EQ(ErrorNumberOf([&] { combo.SetText("x"); }), 383);
  combo.SetStyle(ComboBox::kDropdownCombo);
  combo.SetText("kmol");  // typed units are accepted in a drop-down combo
  EXPECT_EQ(combo.ListIndex(), -1);
  EXPECT_EQ(combo.Text(), "kmol");
}

TEST(Controls, GridCurrentCellGeometryAndScrolling) {
  Form form("frmMain");
  // The grid's Bounds give it a height of 1200. Shrinking from 26 to 10 rows keeps the text at row
  // 3 but leaves row 10 out of range: reading it raises 381 and moving the current row there
  // raises 30009.
  auto& grid = form.Add<Grid>("gridMasses", Bounds{120, 120, 3000, 1200});
  grid.SetRows(26);
  grid.SetCols(3);
  grid.SetTextMatrix(3, 1, "100");
  grid.SetRows(10);
  EXPECT_EQ(grid.TextMatrix(3, 1), "100");
  EXPECT_EQ(ErrorNumberOf([&] { grid.TextMatrix(10, 0); }), 381);
  EXPECT_EQ(ErrorNumberOf([&] { grid.SetRow(10); }), 30009);

  std::vector<std::string> log;
  grid.LeaveCell = [&] { log.push_back("leave " + std::to_string(grid.Row())); };
  grid.EnterCell = [&] { log.push_back("enter " + std::to_string(grid.Row())); };
  grid.Scroll = [&] { log.push_back("scroll " + std::to_string(grid.TopRow())); };
  // The current row starts at 1. Moving to row 2 raises LeaveCell before the change and EnterCell
  // after it, logging "leave 1" then "enter 2". Row 2's top is 2 × 240 = 480 from the grid's own
  // top, and column 1 starts at 960, which is the width the expectation gives column 0.
  grid.SetCurrentCell(2, 1);
  // Height 1200 shows the header and four rows of 240.
  EXPECT_TRUE(grid.RowIsVisible(4));
  EXPECT_FALSE(grid.RowIsVisible(5));
  EXPECT_EQ(grid.CellLeft(), 960);
  EXPECT_EQ(grid.CellTop(), 480);
  // SetRow(7) logs "leave 2" and "enter 7" but no Scroll yet, so "scroll 4" comes last. With four
  // rows visible, rows 4 to 7 show, and row 7's top is the header's 240 plus 3 × 240 = 960.
  grid.SetRow(7);
  EXPECT_EQ(grid.CellTop(), 960);  // reading the position scrolled row 7 into view
  EXPECT_EQ(grid.TopRow(), 4);
  EXPECT_EQ(log, (std::vector<std::string>{"leave 1", "enter 2", "leave 2", "enter 7", "scroll 4"}));
}

TEST(Controls, TextBoxIsTheEditBoxOfTheFieldChecks) {
  Form form("frmDisplay");
  auto& other = form.Add<TextBox>("txtOther");
  auto& field = form.Add<TextBox>("MaxAllowedCE");
  // The focus starts on txtOther so the failed check can be seen moving it. 9.99 is below the
  // minimum 10, so GetValidatedNumber raises 1, focuses the field and selects all four characters
  // of its text.
  other.SetFocus();
  field.SetText("9.99");
  EXPECT_EQ(ErrorNumberOf([&] { GetValidatedNumber(field, 10, 200); }), 1);
  EXPECT_EQ(form.ActiveControl(), &field);
  EXPECT_EQ(field.SelStart(), 0);
  EXPECT_EQ(field.SelLength(), 4);
  EXPECT_EQ(field.SelText(), "9.99");
}

TEST(Controls, FocusAsksTheFieldBeingLeftToValidate) {
  Form form("frmTest");
  auto& strict = form.Add<TextBox>("txtStrict");
  auto& next = form.Add<TextBox>("txtNext");
  auto& label = form.Add<Label>("Label1");
  // Validate runs on the control being left, and setting cancel keeps the focus there. While
  // txtStrict is empty the move to txtNext is refused; once it holds "1" the move succeeds.
  strict.Validate = [&](bool& cancel) { cancel = strict.Text().empty(); };
  strict.SetFocus();
  next.SetFocus();
  EXPECT_EQ(form.ActiveControl(), &strict);
  strict.SetText("1");
  next.SetFocus();
  EXPECT_EQ(form.ActiveControl(), &next);
  label.SetFocus();  // labels never take the focus
  EXPECT_EQ(form.ActiveControl(), &next);
  // Hiding the control that has the focus leaves the form with no active control.
  next.SetVisible(false);
  EXPECT_EQ(form.ActiveControl(), nullptr);
}

TEST(UserInput, KeyNamesGiveKeyCodeCharacterAndModifiers) {
  const struct {
    const char* name;
    int16_t code;
    int16_t ascii;
    int16_t shift;
  } cases[] = {
      {"Enter", 13, 13, 0},   {"esc", 27, 27, 0},     {"shift+Tab", 9, 0, 1}, {"ctrl+A", 65, 1, 2},
      {"7", 55, '7', 0},      {"a", 65, 'a', 0},      {"A", 65, 'A', 1},      {",", 188, ',', 0},
      {"+", 187, '+', 1},     {"F2", 113, 0, 0},      {"Down", 40, 0, 0},     {"Backspace", 8, 8, 0},
  };
  // Each name gives a key code, the character it types (0 for keys that type none) and a modifier
  // mask, where the table uses 1 for shift and 2 for ctrl. "A" on its own counts as shifted.
  // SCOPED_TRACE labels each failure with the name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stroke = user::ParseKey(c.name);
    ASSERT_TRUE(stroke.has_value());
    EXPECT_EQ(stroke->keyCode, c.code);
    EXPECT_EQ(stroke->keyAscii, c.ascii);
    EXPECT_EQ(stroke->shift, c.shift);
  }
  // An empty name, an unknown key, a modifier with no key, and F13 all give no value.
  for (const char* unknown : {"", "Hyper", "ctrl+", "F13", "shift+"}) {
    EXPECT_FALSE(user::ParseKey(unknown).has_value()) << unknown;
  }
}

TEST(UserInput, GesturesOnControlsOutOfReachAreRefusedBeforeAnyEvent) {
  Form form("frmTest");
  auto& frame = form.Add<Frame>("Frame6");
  auto& button = form.Add<CommandButton>("ControlBtn");
  auto& menu = form.Add<Menu>("mnuTools");
  auto& item = form.Add<Menu>("mnuXICTable");
  button.SetContainer(frame);
  item.SetParentMenu("mnuTools");
  int clicks = 0;
  button.Click = [&] { ++clicks; };
  item.Click = [&] { ++clicks; };
  // The disabled frame blocks the button through its container, and the hidden mnuTools blocks
  // mnuXICTable through its parent menu. Each gesture throws before any Click handler runs, so
  // clicks stays 0 until both are restored. Unreachable gives the reason as text.
  frame.SetEnabled(false);
  menu.SetVisible(false);
  EXPECT_THROW(user::Click(button), user::GestureError);
  EXPECT_THROW(user::ClickMenu(item), user::GestureError);
  EXPECT_EQ(*form.Unreachable(button), "its container Frame6 is disabled");
  EXPECT_EQ(*form.Unreachable(item), "its menu mnuTools: it is hidden");
  frame.SetEnabled(true);
  menu.SetVisible(true);
  user::Click(button);
  user::ClickMenu(item);
  EXPECT_EQ(clicks, 2);
}

TEST(ScriptDescriptionForm, LayoutsInTwips) {
  ScriptDescription form;
  EXPECT_EQ(form.ClientWidth(), 5955);
  EXPECT_EQ(form.ClientHeight(), 3705);
  EXPECT_EQ(form.BorderStyle(), 3);
  EXPECT_TRUE(form.Text1.MultiLine());
  EXPECT_EQ(form.Text1.ScrollBars(), 2);
  const Bounds text{120, 120, 5775, 2775};
  EXPECT_EQ(std::tie(form.Text1.GetBounds().left, form.Text1.GetBounds().top, form.Text1.GetBounds().width,
                     form.Text1.GetBounds().height),
            std::tie(text.left, text.top, text.width, text.height));

  struct Case {
    DescriptionLayout layout;
    const char* caption1;
    Bounds bounds1;
    bool two_buttons;
  } cases[] = {
      {DescriptionLayout::kContinue, "Continue", {4080, 3120, 1575, 375}, false},
      {DescriptionLayout::kClose, "Close", {4080, 3120, 1575, 375}, false},
      {DescriptionLayout::kCancelContinue, "Cancel", {2520, 3000, 1455, 495}, true},
  };
  CancelFlag flag;
  // One form takes the layouts in turn, so each case checks that SetContent recaptions and moves
  // Command1 and shows or hides Command2. The Command2 checks after the loop see the last layout,
  // kCancelContinue.
  for (const auto& c : cases) {
    form.SetContent({"Mark Eraser", "text", c.layout, &flag});
    const Bounds& b = form.Command1.GetBounds();
    EXPECT_EQ(form.Command1.Caption(), c.caption1);
    EXPECT_EQ(std::tie(b.left, b.top, b.width, b.height),
              std::tie(c.bounds1.left, c.bounds1.top, c.bounds1.width, c.bounds1.height));
    EXPECT_EQ(form.Command2.Visible(), c.two_buttons);
  }
  const Bounds& b2 = form.Command2.GetBounds();
  EXPECT_EQ(form.Command2.Caption(), "Continue...");
  EXPECT_EQ(std::tie(b2.left, b2.top, b2.width, b2.height), std::make_tuple(4200, 3000, 1575, 495));
  // A cancel-and-continue layout with empty text and no cancel flag is refused with 5.
  EXPECT_EQ(ErrorNumberOf([&] { form.SetContent({"Area Tabulator", "", DescriptionLayout::kCancelContinue}); }), 5);
}

}  // namespace
}  // namespace velmora
