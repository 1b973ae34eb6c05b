#pragma once
// SettingsForm: shows whether the all-precursor fragmentation ("Omnifrag") mode is
// on and switches it with one button.

#include "c_velmora_processing.h"
#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/simple_controls.h"

namespace velmora::broadbandtoggle {

class SettingsForm : public Form {
 public:
  SettingsForm();

 private:
  void FormLoad();
  void SwitchBtnClick();
  void UpdateDisplay();

  Label& Label1;
  Label& StatusLbl;
  CommandButton& SwitchBtn;

  CVelmoraProcessing processing_;
  // The mode as last read from the registry.
  bool status_ = false;
};

}  // namespace velmora::broadbandtoggle
