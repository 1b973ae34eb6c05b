#pragma once
// The user-interface services a script uses, behind one interface.
//
// Scripts never touch a window system. The host installs one Ui: the scripted
// driver (tests, CLI, session files) or the web bridge. Modal forms are run by the
// Ui; message boxes, input boxes and file dialogs are answered by it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class Form;

// Message box buttons and icons, combined by addition as the platform does.
namespace mb {
inline constexpr int32_t kOKOnly = 0;
inline constexpr int32_t kOKCancel = 1;
inline constexpr int32_t kAbortRetryIgnore = 2;
inline constexpr int32_t kYesNoCancel = 3;
inline constexpr int32_t kYesNo = 4;
inline constexpr int32_t kRetryCancel = 5;
inline constexpr int32_t kCritical = 16;
inline constexpr int32_t kQuestion = 32;
inline constexpr int32_t kExclamation = 48;
inline constexpr int32_t kInformation = 64;
inline constexpr int32_t kDefaultButton2 = 256;
}  // namespace mb

// Message box answers.
enum class MsgBoxResult : int32_t { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

// The buttons a message box of `style` offers, in the order it shows them: the one
// rule every Ui (the scripted driver, the web page) draws and answers boxes by.
std::vector<MsgBoxResult> MsgBoxButtons(int32_t style);
// A button's caption: "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No".
std::string MsgBoxResultName(MsgBoxResult result);

// Virtual-key codes the scripts test.
namespace vk {
inline constexpr int32_t kShift = 16;
inline constexpr int32_t kControl = 17;
}  // namespace vk

struct FileDialogRequest {
  std::string title;
  std::string filter;         // "Text Files (*.txt)|*.txt|All Files (*.*)|*.*"
  std::string initialFolder;
  std::string defaultName;
};

class Ui {
 public:
  virtual ~Ui() = default;

  virtual MsgBoxResult MsgBox(const std::string& text, int32_t style, const std::string& title) = 0;
  // The typed text; the empty text when the user cancels.
  virtual std::string InputBox(const std::string& prompt, const std::string& title,
                               const std::string& defaultText) = 0;
  // The chosen path; the empty text when the user cancels.
  virtual std::string OpenFileDialog(const FileDialogRequest& request) = 0;
  virtual std::string SaveFileDialog(const FileDialogRequest& request) = 0;
  // Lets the host repaint and deliver events (progress of the fast extractor, a
  // cancel in the progress window).
  virtual void DoEvents() = 0;
  // True when the key is held at the moment of the call.
  virtual bool IsKeyDown(int32_t virtualKey) = 0;
  // Starts a program; the host supports "NotePad <path>" (opens its viewer).
  virtual void Shell(const std::string& command) = 0;
  // Keystrokes for the active window (the host's own file dialogs).
  virtual void SendKeys(const std::string& keys) = 0;
  // Runs a loaded form modally: returns once the form has unloaded.
  virtual void RunModal(Form& form) = 0;

  // A message of the host itself, not of a script (a damaged settings store, for
  // example): shown to the user without stopping anything. Scripts do not call it.
  virtual void Notice(const std::string& text) { static_cast<void>(text); }
};

// The Ui the host installed. Raises error 91 when none is installed.
Ui& CurrentUi();
void SetCurrentUi(std::shared_ptr<Ui> ui);

// Shorthands for scripts.
MsgBoxResult MsgBox(const std::string& text, int32_t style = mb::kOKOnly, const std::string& title = {});
std::string InputBox(const std::string& prompt, const std::string& title = {}, const std::string& defaultText = {});
void DoEvents();
bool IsKeyDown(int32_t virtualKey);

}  // namespace velmora
