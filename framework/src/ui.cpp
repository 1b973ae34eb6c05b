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

Ui& CurrentUi() {
  auto& ui = installed();
  if (!ui) throw Error::ObjectNotSet();
  return *ui;
}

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
