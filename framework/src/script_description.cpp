/*
 * Builds a dialog that shows a script's name and description with one or two buttons. SetContent
 * stores the content and places the buttons, and OnLoad fills the caption and text when the form
 * loads. In the two-button layout, Command1 is Cancel: it sets the script's cancel flag and
 * unloads. Command2 only unloads.
 */
#include "velmora/framework/script_description.h"

namespace velmora {

// ApplyLayout runs here with default content, so the buttons are placed before any SetContent.
ScriptDescription::ScriptDescription()
    : Form("ScriptDescription"),
      Text1(Add<TextBox>("Text1", Bounds{120, 120, 5775, 2775})),
      Command1(Add<CommandButton>("Command1")),
      Command2(Add<CommandButton>("Command2")) {
  SetBorderStyle(3);       // fixed dialog
  SetStartUpPosition(3);   // the system's default placement
  SetClientSize(5955, 3705);
  Text1.SetMultiLine(true);
  Text1.SetScrollBars(2);  // vertical
  ApplyLayout();

  OnLoad = [this] {
    SetCaption(content_.displayName + " Description");
    Text1.SetText(content_.text);
  };
  Command1.Click = [this] {
    // In the one-button layouts Command1 reads Continue or Close and only unloads.
    if (content_.layout == DescriptionLayout::kCancelContinue && content_.cancelFlag != nullptr) {
      content_.cancelFlag->Set();
    }
    Unload();
  };
  Command2.Click = [this] { Unload(); };
}

void ScriptDescription::SetContent(DescriptionContent content) {
  // The check runs before content_ changes, so a throw leaves the form as it was.
  if (content.layout == DescriptionLayout::kCancelContinue && content.cancelFlag == nullptr) {
    throw Error(err::kInvalidCall, "The two-button description needs the script's cancel flag");
  }
  content_ = std::move(content);
  ApplyLayout();
}

void ScriptDescription::ApplyLayout() {
  switch (content_.layout) {
    case DescriptionLayout::kContinue:
    case DescriptionLayout::kClose:
      Command1.SetCaption(content_.layout == DescriptionLayout::kClose ? "Close" : "Continue");
      Command1.Move(Bounds{4080, 3120, 1575, 375});
      Command2.SetVisible(false);
      break;
    case DescriptionLayout::kCancelContinue:
      Command1.SetCaption("Cancel");
      Command1.Move(Bounds{2520, 3000, 1455, 495});
      Command2.SetCaption("Continue...");
      Command2.Move(Bounds{4200, 3000, 1575, 495});
      Command2.SetVisible(true);
      break;
  }
}

void ShowScriptDescription(DescriptionContent content) {
  // The default instance is reused across calls, and Show blocks as a modal dialog.
  Ref<ScriptDescription> form = DefaultInstance<ScriptDescription>();
  form->SetContent(std::move(content));
  form->Show(kModal);
}

}  // namespace velmora
