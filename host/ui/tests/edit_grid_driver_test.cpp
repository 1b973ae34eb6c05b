// A mass table dialog edited through the scripted driver: cells typed into, keys
// pressed in the grid's editor, validation reported in a message box, the dialog
// staying open until the table is valid.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "velmora/framework/edit_grid.h"
#include "velmora/framework/forms.h"
#include "velmora/host/ui/scripted_ui.h"

namespace velmora {
namespace {

class MassTableDialog : public Form {
 public:
  MassTableDialog()
      : Form("frmMassTable"),
        grid(Add<Grid>("grdMasses", Bounds{120, 120, 3000, 1500})),
        edit(Add<TextBox>("txtGridMassesEdit")),
        ok(Add<CommandButton>("cmdOK")) {
    SetCaption("Mass Table");
    grid.SetRows(5);
    grid.SetCols(3);
    grid.SetTextMatrix(0, 1, "Mass");
    grid.SetTextMatrix(0, 2, "Use");
    for (int32_t row = 1; row < grid.Rows(); ++row) grid.SetTextMatrix(row, 1, "100");
    editGrid.Init(grid, edit);
    editGrid.MakeColumnCheckbox(2);
    ok.Click = [this] {
      try {
        for (int16_t row = 1; row < grid.Rows(); ++row) editGrid.ValidateCellDouble(row, 1, 0.001, 1000000);
        Unload();
      } catch (const Error& error) {
        MsgBox(error.description(), mb::kExclamation, "Mass Table");
      }
    };
  }

  Grid& grid;
  TextBox& edit;
  CommandButton& ok;
  CEditGrid editGrid;
};

TEST(EditGridThroughDriver, TypedCellsKeysAndValidation) {
  auto ui = std::make_shared<ScriptedUi>();
  SetCurrentUi(ui);
  auto dialog = std::make_shared<MassTableDialog>();

  ui->On("Mass Table")
      .Grid("grdMasses", 1, 1, "250.5")
      .Grid("grdMasses", 2, 1)
      .Key("grdMasses", "9")
      .Key("txtGridMassesEdit", "Escape")  // discarded: row 2 keeps 100
      .Grid("grdMasses", 3, 1)
      .Key("grdMasses", "Enter")  // edit the text in place
      .Key("txtGridMassesEdit", "1")
      .Key("txtGridMassesEdit", "Down")  // writes 1001 and moves to row 4
      .Grid("grdMasses", 4, 1, "abc")
      .Grid("grdMasses", 2, 2)  // tick
      .Click("cmdOK")  // refused: row 4
      .Grid("grdMasses", 4, 1, "0.5")
      .Click("cmdOK");
  dialog->Show(kModal);
  ui->ExpectFinished();
  SetCurrentUi(nullptr);

  EXPECT_FALSE(dialog->IsLoaded());
  EXPECT_EQ(dialog->grid.TextMatrix(1, 1), "250.5");
  EXPECT_EQ(dialog->grid.TextMatrix(2, 1), "100");
  EXPECT_EQ(dialog->grid.TextMatrix(3, 1), "1001");
  EXPECT_EQ(dialog->grid.TextMatrix(4, 1), "0.5");
  EXPECT_EQ(dialog->grid.TextMatrix(2, 2), "x");

  int boxes = 0;
  for (const auto& entry : ui->Transcript()) {
    if (entry.kind != TranscriptEntry::Kind::MsgBox) continue;
    ++boxes;
    EXPECT_EQ(entry.text, "This field must be a number between 0.001 and 1000000.");
    EXPECT_EQ(entry.title, "Mass Table");
  }
  EXPECT_EQ(boxes, 1);
}

}  // namespace
}  // namespace velmora
