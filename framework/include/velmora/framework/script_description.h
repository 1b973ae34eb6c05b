#pragma once
// ScriptDescription: the shared modal description dialog.
//
// One layout serves LossHunter, TopIonTracer, ReacquireBuilder and MarkEraser (one
// button, "Continue" or "Close", that unloads the dialog); AreaTabulator's variant has
// two buttons in a row, "Cancel" (sets its cancel flag, then unloads) and
// "Continue..." (unloads). Sizes are twips:
//
//   form      fixed dialog, system default placement, client area 5955 x 3705,
//             caption "<display name> Description" (set at load)
//   Text1     multi-line, vertical scroll bar, left 120, top 120, 5775 x 2775,
//             the description text (set at load)
//   Command1  one-button layouts: left 4080, top 3120, 1575 x 375
//             two-button layout:  "Cancel", left 2520, top 3000, 1455 x 495
//   Command2  two-button layout only: "Continue...", left 4200, top 3000, 1575 x 495

#include <string>

#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/simple_controls.h"
#include "velmora/framework/forms/text_box.h"
#include "velmora/framework/script_contract.h"

namespace velmora {

enum class DescriptionLayout {
  kContinue,        // TopIonTracer, ReacquireBuilder, MarkEraser
  kClose,           // LossHunter
  kCancelContinue,  // AreaTabulator
};

struct DescriptionContent {
  std::string displayName;  // "Loss Hunter": the caption becomes "Loss Hunter Description"
  std::string text;         // lines separated by CR LF
  DescriptionLayout layout = DescriptionLayout::kContinue;
  // The deliverable's cancel flag, set by the two-button layout's "Cancel".
  CancelFlag* cancelFlag = nullptr;
};

class ScriptDescription : public Form {
 public:
  ScriptDescription();

  // What the next load shows. Choosing the two-button layout without a cancel flag
  // raises 5: its Cancel would have nothing to tell.
  void SetContent(DescriptionContent content);

  TextBox& Text1;
  CommandButton& Command1;
  // Present in every layout so the form has one shape; hidden unless two buttons.
  CommandButton& Command2;

 private:
  void ApplyLayout();

  DescriptionContent content_;
};

// Shows the shared default instance modally with that content and returns when it
// has closed.
void ShowScriptDescription(DescriptionContent content);

}  // namespace velmora
