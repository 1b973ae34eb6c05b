#pragma once
// AmountCalcForm: the calculator window. It converts on the Convert button and on
// Enter in the value, result and molecular-weight fields and in the four unit
// boxes, and remembers its entries for the user between runs.

#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/list_controls.h"
#include "velmora/framework/forms/simple_controls.h"
#include "velmora/framework/forms/text_box.h"

namespace velmora::amountcalc {

class AmountCalcForm : public Form {
 public:
  AmountCalcForm();

  // The Convert button's work: check, store the entries, convert, show. Every failure
  // is shown in an "Error" message box and the previous result stays.
  void RunConversion();

 private:
  void FormLoad();
  void UpdateMolecularWeightFields();
  void SaveSettings();

  Label& Label1;
  TextBox& ConvertFromEdit;
  ComboBox& FromWeightCombo;
  Label& Label2;
  TextBox& FromVolumeEdit;
  ComboBox& FromVolumeCombo;
  Label& Label3;
  TextBox& ConvertToText;
  ComboBox& ToWeightCombo;
  Label& Label4;
  TextBox& ToVolumeEdit;
  ComboBox& ToVolumeCombo;
  Label& MWCaption;
  TextBox& MWEdit;
  Label& MWUnits;
  CommandButton& Convert;

  // True while FormLoad fills the fields: the molecular-weight fields start enabled.
  bool loading_ = false;
};

}  // namespace velmora::amountcalc
