/*
 * Holds the process-wide Ui that receives message boxes, input boxes, DoEvents and key queries,
 * and maps message-box styles to their buttons. SetCurrentUi must run first, because each
 * forwarding call throws ObjectNotSet while no Ui is installed.
 */
#include "velmora/framework/ui.h"

#include <mutex>

#include "velmora/framework/error.h"

namespace velmora {
namespace {

std::shared_ptr<Ui>& installed() {
  static std::shared_ptr<Ui> ui;
  return ui;
}

}  // namespace

std::vector<MsgBoxResult> MsgBoxButtons(int32_t style) {
  // Only the low three bits pick the buttons, so other flags in style leave them alone; any value
  // not listed here shows OK alone.
  switch (style & 7) {
    case mb::kOKCancel: return {MsgBoxResult::OK, MsgBoxResult::Cancel};
    case mb::kAbortRetryIgnore: return {MsgBoxResult::Abort, MsgBoxResult::Retry, MsgBoxResult::Ignore};
    case mb::kYesNoCancel: return {MsgBoxResult::Yes, MsgBoxResult::No, MsgBoxResult::Cancel};
    case mb::kYesNo: return {MsgBoxResult::Yes, MsgBoxResult::No};
    case mb::kRetryCancel: return {MsgBoxResult::Retry, MsgBoxResult::Cancel};
    default: return {MsgBoxResult::OK};
  }
}

std::string MsgBoxResultName(MsgBoxResult result) {
  switch (result) {
    case MsgBoxResult::OK: return "OK";
    case MsgBoxResult::Cancel: return "Cancel";
    case MsgBoxResult::Abort: return "Abort";
    case MsgBoxResult::Retry: return "Retry";
    case MsgBoxResult::Ignore: return "Ignore";
    case MsgBoxResult::Yes: return "Yes";
    case MsgBoxResult::No: return "No";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

Ui& CurrentUi() {
  auto& ui = installed();
  if (!ui) throw Error::ObjectNotSet();
  return *ui;
}

// Passing null uninstalls the Ui, so later calls throw.
void SetCurrentUi(std::shared_ptr<Ui> ui) { installed() = std::move(ui); }

MsgBoxResult MsgBox(const std::string& text, int32_t style, const std::string& title) {
  return CurrentUi().MsgBox(text, style, title);
}

std::string InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) {
  return CurrentUi().InputBox(prompt, title, defaultText);
}

void DoEvents() { CurrentUi().DoEvents(); }

bool IsKeyDown(int32_t virtualKey) { return CurrentUi().IsKeyDown(virtualKey); }

}  // namespace velmora
