/*
 * Turns a modal form into the JSON the page draws from. FormJson writes the form's name, caption
 * and client size, then one object per control, built by ControlJson. ControlJson writes the
 * fields every control has, then tests the control's kind in a fixed order. Only the first kind
 * that matches adds its fields, so no control gets two kinds' fields, except that combo boxes and
 * list boxes also get the list fields.
 */
#include "form_json.h"

#include "velmora/framework/forms.h"

namespace velmora::host {

namespace {

// Takes the form as well as the control because reachability is asked of the form.
nlohmann::json ControlJson(const Form& form, const Control& control) {
  nlohmann::json j;
  j["kind"] = std::string(KindName(control.Kind()));
  j["name"] = control.FullName();
  j["caption"] = control.Caption();
  j["left"] = control.Left();
  j["top"] = control.Top();
  j["width"] = control.Width();
  j["height"] = control.Height();
  j["enabled"] = control.Enabled();
  j["visible"] = control.Visible();
  // Whether a user could act on it now: a hidden container or a tab page not shown
  // hides the control in the page as it would on the platform.
  j["reachable"] = !form.Unreachable(control).has_value();
  j["toolTip"] = control.ToolTipText();
  j["focus"] = control.HasFocus();
  // A control with no container gets neither the container nor the containerTab key.
  if (const Control* container = control.Container()) {
    j["container"] = container->FullName();
    j["containerTab"] = control.ContainerTab();
  }
  if (const auto* text = dynamic_cast<const TextBox*>(&control)) {
    j["text"] = text->Text();
    j["multiLine"] = text->MultiLine();
    j["locked"] = text->Locked();
  } else if (const auto* check = dynamic_cast<const CheckBox*>(&control)) {
    j["value"] = check->Value();
  } else if (const auto* option = dynamic_cast<const OptionButton*>(&control)) {
    // Written as 0 or 1 so that options and check boxes both give a number.
    j["value"] = option->Value() ? 1 : 0;
  } else if (const auto* list = dynamic_cast<const ListControl*>(&control)) {
    // Items keep their list order; listIndex points into this array, and a negative one means no
    // item is picked (FieldLine reads it the same way).
    auto& items = j["items"] = nlohmann::json::array();
    for (int32_t i = 0; i < list->ListCount(); ++i) items.push_back(list->List(i));
    j["listIndex"] = list->ListIndex();
    // Tested inside the list branch, so the combo's text and style come on top of the items rather
    // than instead of them.
    if (const auto* combo = dynamic_cast<const ComboBox*>(&control)) {
      j["text"] = combo->Text();
      j["style"] = combo->Style();
    }
    if (const auto* box = dynamic_cast<const ListBox*>(&control)) {
      j["multiSelect"] = box->MultiSelect();
      auto& selected = j["selected"] = nlohmann::json::array();
      // One entry per item, parallel to items: selected[i] belongs to items[i].
      for (int32_t i = 0; i < box->ListCount(); ++i) selected.push_back(box->Selected(i));
    }
  } else if (const auto* tabs = dynamic_cast<const TabControl*>(&control)) {
    auto& pages = j["tabs"] = nlohmann::json::array();
    for (int16_t i = 0; i < tabs->Tabs(); ++i) {
      pages.push_back({{"caption", tabs->TabCaption(i)},
                       {"enabled", tabs->TabEnabled(i)},
                       {"visible", tabs->TabVisible(i)}});
    }
    // An index into the tabs array written just above.
    j["tab"] = tabs->Tab();
  } else if (const auto* grid = dynamic_cast<const Grid*>(&control)) {
    j["rows"] = grid->Rows();
    j["cols"] = grid->Cols();
    j["fixedRows"] = grid->FixedRows();
    j["fixedCols"] = grid->FixedCols();
    j["row"] = grid->Row();
    j["col"] = grid->Col();
    auto& widths = j["colWidths"] = nlohmann::json::array();
    for (int32_t c = 0; c < grid->Cols(); ++c) widths.push_back(grid->ColWidth(c));
    auto& cells = j["cells"] = nlohmann::json::array();
    // Fixed rows and columns are included, so cells[r][c] is TextMatrix(r, c): 3 rows and 2 cols
    // give 3 arrays of 2 texts.
    for (int32_t r = 0; r < grid->Rows(); ++r) {
      auto row = nlohmann::json::array();
      for (int32_t c = 0; c < grid->Cols(); ++c) row.push_back(grid->TextMatrix(r, c));
      cells.push_back(std::move(row));
    }
  } else if (const auto* bar = dynamic_cast<const ProgressBar*>(&control)) {
    j["min"] = bar->Min();
    j["max"] = bar->Max();
    j["value"] = bar->Value();
  } else if (const auto* tree = dynamic_cast<const FolderTree*>(&control)) {
    j["path"] = tree->Path();
  } else if (const auto* menu = dynamic_cast<const Menu*>(&control)) {
    j["parentMenu"] = menu->ParentMenu();
    j["checked"] = menu->Checked();
  } else if (const auto* button = dynamic_cast<const CommandButton*>(&control)) {
    j["default"] = button->Default();
    j["cancel"] = button->Cancel();
  }
  return j;
}

}  // namespace

nlohmann::json FormJson(const Form& form) {
  nlohmann::json j;
  j["name"] = form.Name();
  j["caption"] = form.Caption();
  j["width"] = form.ClientWidth();
  j["height"] = form.ClientHeight();
  auto& controls = j["controls"] = nlohmann::json::array();
  // Controls appear in the order form.Controls() yields them.
  for (const Control* control : form.Controls()) controls.push_back(ControlJson(form, *control));
  return j;
}

}  // namespace velmora::host
