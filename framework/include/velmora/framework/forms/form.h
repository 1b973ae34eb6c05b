#pragma once
// Form: a dialog of the scripts, built from framework controls.
//
// A deliverable derives one class per dialog, creates its controls in the
// constructor (the design-time state: names, captions, positions in twips, initial
// values) and assigns the event handlers there, after the initial values: property
// setters raise events (a check box's Value raises Click), and design-time values
// raise none. The form's life follows the
// platform the dialogs were written for:
//   Load()           raises OnLoad once (Show loads a form that is not loaded);
//   Show(kModal)     makes it visible, raises OnActivate and runs it through the
//                    installed Ui (CurrentUi().RunModal); returns when it has unloaded
//                    or been hidden;
//   Unload()         raises OnQueryUnload then OnUnload (either may cancel), hides the
//                    form and, for a default instance, releases it so the next use
//                    starts again from the design-time state.
// A form's own public operations that touch its controls from outside (for example
// LossHunter's StartTime) call EnsureLoaded() first, as touching a form loads it on
// that platform.
//
// Form events carry an On prefix (OnLoad, OnUnload, ...) because Load, Show and
// Unload are the form's methods; control events keep the platform's names.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velmora/framework/forms/control.h"
#include "velmora/framework/object.h"

namespace velmora {

// Show styles.
inline constexpr bool kModal = true;
inline constexpr bool kModeless = false;

// Why a form is closing (the `unloadMode` of OnQueryUnload).
namespace unload_mode {
inline constexpr int16_t kFormControlMenu = 0;  // the user closed the window
inline constexpr int16_t kFormCode = 1;         // Unload called by code
inline constexpr int16_t kAppWindows = 2;
inline constexpr int16_t kAppTaskManager = 3;
}  // namespace unload_mode

// Mouse pointer shapes.
namespace mouse_pointer {
inline constexpr int16_t kDefault = 0;
inline constexpr int16_t kArrow = 1;
inline constexpr int16_t kHourglass = 11;
}  // namespace mouse_pointer

class Form : public std::enable_shared_from_this<Form> {
 public:
  // `name` is the form's class name as the dialogs know it ("frmMain").
  explicit Form(std::string name);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& Name() const noexcept { return name_; }
  // The form's window handle: unique in the process and never 0, so a host window
  // (the progress window) can name the form as its owner.
  int32_t hWnd() const noexcept { return hwnd_; }
  const std::string& Caption() const noexcept { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }

  // Client area in twips.
  int32_t ClientWidth() const noexcept { return client_width_; }
  int32_t ClientHeight() const noexcept { return client_height_; }
  void SetClientSize(int32_t width, int32_t height);
  int32_t Left() const noexcept { return left_; }
  int32_t Top() const noexcept { return top_; }
  void SetPosition(int32_t left, int32_t top);
  // 0 none, 1 fixed single, 2 sizable, 3 fixed dialog.
  int16_t BorderStyle() const noexcept { return border_style_; }
  void SetBorderStyle(int16_t v) { border_style_ = v; }
  // 0 manual, 1 centre owner, 2 centre screen, 3 the system's default placement.
  int16_t StartUpPosition() const noexcept { return startup_position_; }
  void SetStartUpPosition(int16_t v) { startup_position_ = v; }
  const std::string& FontName() const noexcept { return font_name_; }
  void SetFontName(std::string name) { font_name_ = std::move(name); }
  // mouse_pointer::kHourglass while the form is busy.
  int16_t MousePointer() const noexcept { return mouse_pointer_; }
  void SetMousePointer(int16_t pointer) { mouse_pointer_ = pointer; }

  // ---- controls -------------------------------------------------------------
  // Creates a control; `index` makes it an element of the control array `name`.
  // Raises 5 when the form already has a control of that name and index.
  template <class T>
  T& Add(std::string name, Bounds bounds = {}) {
    return Adopt<T>(std::make_unique<T>(*this, std::move(name), std::nullopt), bounds);
  }
  template <class T>
  T& Add(std::string name, int16_t index, Bounds bounds = {}) {
    return Adopt<T>(std::make_unique<T>(*this, std::move(name), index), bounds);
  }

  // Every control in creation order (the default tab order).
  std::vector<Control*> Controls() const;
  // A control by name and array index; nothing when absent. Names are matched
  // case-insensitively, as the platform does.
  Control* Find(std::string_view name, std::optional<int16_t> index = {}) const;
  // A control by its full name, "sigma" or "MassOpt(1)".
  Control* FindByFullName(std::string_view fullName) const;
  // As Find, raising 730 "Control 'name' not found" when absent, or 13 when it is not
  // a T.
  template <class T = Control>
  T& Get(std::string_view name, std::optional<int16_t> index = {}) const {
    Control& c = GetControl(name, index);
    if constexpr (std::is_same_v<T, Control>) {
      return c;
    } else {
      auto* typed = dynamic_cast<T*>(&c);
      if (typed == nullptr) throw Error::TypeMismatch();
      return *typed;
    }
  }
  // The elements of a control array in index order.
  std::vector<Control*> ControlArray(std::string_view name) const;

  // ---- life -----------------------------------------------------------------
  bool IsLoaded() const noexcept { return loaded_; }
  bool Visible() const noexcept { return visible_; }
  // Raises OnLoad unless the form is loaded already.
  void Load();
  void EnsureLoaded() { Load(); }
  // Loads, shows and raises OnActivate. Modal: runs the form through CurrentUi() and
  // returns when it has unloaded or been hidden; raises 400 "Form already displayed;
  // can't show modally" when it is already visible.
  void Show(bool modal = kModeless);
  void Hide() { visible_ = false; }
  // Asks OnQueryUnload, then OnUnload; returns false when either cancels (the form
  // stays as it was). Otherwise the form is hidden and unloaded, and a default
  // instance is released.
  bool Unload(int16_t mode = unload_mode::kFormCode);
  // Ends the form without asking it (no events): used by a Ui whose run failed.
  void ForceUnload();
  bool IsModal() const noexcept { return modal_; }

  // ---- focus ----------------------------------------------------------------
  // The control holding the keyboard focus; nothing before the form gets any.
  Control* ActiveControl() const noexcept { return active_; }
  // Moves the focus (see Control::SetFocus). False when Validate kept it where it was
  // or the control cannot take it.
  bool MoveFocus(Control& to);
  // The control can no longer hold the focus (hidden, disabled): LostFocus, and the
  // form has no focused control until another takes it.
  void MoveFocusAway(Control& from);
  // Whether a user could reach the control now: the reason when not (disabled,
  // hidden, in a disabled or hidden container, on a tab page that is not shown).
  std::optional<std::string> Unreachable(const Control& control) const;
  // The command buttons marked Default / Cancel, if any.
  class CommandButton* DefaultButton() const;
  class CommandButton* CancelButton() const;

  // ---- events ---------------------------------------------------------------
  std::function<void()> OnLoad;
  std::function<void()> OnActivate;
  std::function<void(bool& cancel, int16_t unloadMode)> OnQueryUnload;
  std::function<void(bool& cancel)> OnUnload;

  // For DefaultInstance: called once when the form unloads.
  void SetReleaseHook(void (*hook)()) { release_hook_ = hook; }

 private:
  template <class T>
  T& Adopt(std::unique_ptr<T> control, Bounds bounds) {
    T& ref = *control;
    ref.Move(bounds);
    AddControl(std::move(control));
    return ref;
  }
  void AddControl(std::unique_ptr<Control> control);
  Control& GetControl(std::string_view name, std::optional<int16_t> index) const;
  void Finish();

  std::string name_;
  int32_t hwnd_;
  std::string caption_;
  int32_t client_width_ = 0;
  int32_t client_height_ = 0;
  int32_t left_ = 0;
  int32_t top_ = 0;
  int16_t border_style_ = 2;
  int16_t startup_position_ = 3;
  std::string font_name_ = "MS Sans Serif";
  int16_t mouse_pointer_ = mouse_pointer::kDefault;
  std::vector<std::unique_ptr<Control>> controls_;
  bool loaded_ = false;
  bool visible_ = false;
  bool modal_ = false;
  Control* active_ = nullptr;
  void (*release_hook_)() = nullptr;
};

// The shared default instance of a form class: created on first use, released when
// it unloads (the next use creates a fresh one from the design-time state). The
// returned reference keeps the form alive while it is held.
template <class T>
Ref<T> DefaultInstance() {
  static_assert(std::is_base_of_v<Form, T>, "DefaultInstance is for forms");
  static std::shared_ptr<T> instance;
  if (!instance) {
    instance = std::make_shared<T>();
    instance->SetReleaseHook(+[] { instance.reset(); });
  }
  return Ref<T>(instance);
}

// The screen-wide mouse pointer (the busy pointer shown during long work).
int16_t ScreenMousePointer() noexcept;
void SetScreenMousePointer(int16_t pointer) noexcept;

// The busy pointer for the length of a scope (an extraction a user waits for), put
// back whichever way the scope ends.
class BusyPointer {
 public:
  BusyPointer() : previous_(ScreenMousePointer()) { SetScreenMousePointer(mouse_pointer::kHourglass); }
  ~BusyPointer() { SetScreenMousePointer(previous_); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  int16_t previous_;
};

}  // namespace velmora
