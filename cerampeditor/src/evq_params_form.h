#pragma once
// The ramp editor's dialog: a table of slope and intercept per charge state (a row
// for an undetermined charge, then charges 1 to 5) and the maximum energy. Save
// checks every entry and writes the ramp file; Cancel leaves it alone.

#include <memory>

#include "velmora/framework/edit_grid.h"
#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/grid.h"
#include "velmora/framework/forms/simple_controls.h"
#include "velmora/framework/forms/text_box.h"

namespace velmora::cerampeditor {

class EvqParamsForm : public Form {
 public:
  EvqParamsForm();

 private:
  void FormLoad();
  void SaveClick();

  Label& Label1;
  Label& Label2;
  Grid& Grid1;
  TextBox& GridEdit;
  Label& Label3;
  TextBox& MaxAllowedCE;
  Label& Label4;
  CommandButton& Save;
  CommandButton& Cancel;

  CEditGrid edit_grid_;
};

}  // namespace velmora::cerampeditor
