#pragma once
// The base of every control on a form.
//
// Controls are plain objects: they hold the properties the dialogs read and write and
// raise their events through std::function members that the owning form assigns in
// its constructor. Nothing here draws; the Ui that runs a form (the scripted driver,
// the web bridge) reads the properties and performs the user's gestures through
// forms/user_input.h, which fires the events in the order the platform does.
//
// Positions and sizes are twips (1/1440 inch) relative to the container, as the
// dialogs lay them out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class Form;

struct Bounds {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

enum class ControlKind {
  Label,
  TextBox,
  CheckBox,
  OptionButton,
  ComboBox,
  ListBox,
  CommandButton,
  Frame,
  TabControl,
  ProgressBar,
  Grid,
  FolderTree,
  Menu,
  Line,
};

// The kind's name as the dialogs' designers wrote it ("TextBox", "Grid", ...).
std::string_view KindName(ControlKind kind) noexcept;

// Key codes the dialogs test in KeyDown (virtual-key codes) and KeyPress (character
// codes share the numbers of Back, Tab, Return and Escape).
namespace key {
inline constexpr int16_t kBack = 8;
inline constexpr int16_t kTab = 9;
inline constexpr int16_t kReturn = 13;
inline constexpr int16_t kEscape = 27;
inline constexpr int16_t kSpace = 32;
inline constexpr int16_t kPageUp = 33;
inline constexpr int16_t kPageDown = 34;
inline constexpr int16_t kEnd = 35;
inline constexpr int16_t kHome = 36;
inline constexpr int16_t kLeft = 37;
inline constexpr int16_t kUp = 38;
inline constexpr int16_t kRight = 39;
inline constexpr int16_t kDown = 40;
inline constexpr int16_t kDelete = 46;
inline constexpr int16_t kF1 = 112;
}  // namespace key

// The `shift` argument of key and mouse events: a sum of these.
namespace shift_state {
inline constexpr int16_t kShift = 1;
inline constexpr int16_t kCtrl = 2;
inline constexpr int16_t kAlt = 4;
}  // namespace shift_state

// The `button` argument of mouse events.
namespace mouse_button {
inline constexpr int16_t kLeft = 1;
inline constexpr int16_t kRight = 2;
inline constexpr int16_t kMiddle = 4;
}  // namespace mouse_button

class Control {
 public:
  Control(Form& form, ControlKind kind, std::string name, std::optional<int16_t> index);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind Kind() const noexcept { return kind_; }
  // The name the designer gave it; the members of a control array share it.
  const std::string& Name() const noexcept { return name_; }
  // The element's index within its control array; nothing for a single control.
  std::optional<int16_t> Index() const noexcept { return index_; }
  // "Name" or "Name(i)": how the control is addressed from outside the form.
  std::string FullName() const;
  Form& Parent() const noexcept { return *form_; }

  // Caption of labels, buttons, check and option buttons, frames and menu items.
  // An ampersand marks the access key ("&Extract").
  const std::string& Caption() const noexcept { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }

  bool Enabled() const noexcept { return enabled_; }
  // A control that is disabled or hidden while it has the focus loses it.
  void SetEnabled(bool enabled);
  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool visible);

  int32_t Left() const noexcept { return bounds_.left; }
  int32_t Top() const noexcept { return bounds_.top; }
  int32_t Width() const noexcept { return bounds_.width; }
  int32_t Height() const noexcept { return bounds_.height; }
  void SetLeft(int32_t v) { bounds_.left = v; }
  void SetTop(int32_t v) { bounds_.top = v; }
  void SetWidth(int32_t v) { bounds_.width = v; }
  void SetHeight(int32_t v) { bounds_.height = v; }
  const Bounds& GetBounds() const noexcept { return bounds_; }
  void Move(Bounds bounds) { bounds_ = bounds; }

  const std::string& ToolTipText() const noexcept { return tool_tip_; }
  void SetToolTipText(std::string text) { tool_tip_ = std::move(text); }
  const std::string& Tag() const noexcept { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  int16_t TabIndex() const noexcept { return tab_index_; }
  void SetTabIndex(int16_t index) { tab_index_ = index; }
  const std::string& FontName() const noexcept { return font_name_; }
  void SetFontName(std::string name) { font_name_ = std::move(name); }
  double FontSize() const noexcept { return font_size_; }
  void SetFontSize(double size) { font_size_ = size; }
  // Whether moving the focus onto this control first asks the previous one to Validate.
  bool CausesValidation() const noexcept { return causes_validation_; }
  void SetCausesValidation(bool v) { causes_validation_ = v; }

  // The frame or tab control the control sits in (nothing: directly on the form), and
  // for a tab control the tab page (0-based). Option buttons are exclusive within one
  // container; a hidden or disabled container, or a tab page not shown, puts its
  // controls out of the user's reach.
  Control* Container() const noexcept { return container_; }
  int16_t ContainerTab() const noexcept { return container_tab_; }
  void SetContainer(Control& container, int16_t tab = -1);

  // Whether the control can hold the keyboard focus at all (labels, frames, lines,
  // progress bars and menu items cannot).
  virtual bool CanTakeFocus() const noexcept;
  bool HasFocus() const noexcept;
  // Moves the focus here: Validate of the control that has it (when this control
  // causes validation; a Cancel there keeps the focus where it was), its LostFocus,
  // then GotFocus here. A disabled or hidden control does not take the focus and the
  // call does nothing.
  virtual void SetFocus();

  // Events shared by the focusable controls. KeyPress may change or clear (0) the
  // character; KeyDown may clear the key code, which then does nothing more.
  std::function<void()> Click;
  std::function<void()> DblClick;
  std::function<void()> GotFocus;
  std::function<void()> LostFocus;
  std::function<void(bool& cancel)> Validate;
  std::function<void(int16_t& keyCode, int16_t shift)> KeyDown;
  std::function<void(int16_t& keyCode, int16_t shift)> KeyUp;
  std::function<void(int16_t& keyAscii)> KeyPress;
  std::function<void(int16_t button, int16_t shift, int32_t x, int32_t y)> MouseDown;
  std::function<void(int16_t button, int16_t shift, int32_t x, int32_t y)> MouseUp;

  // Raising events (used by the control's own property setters and by the gestures).
  void RaiseClick() { if (Click) Click(); }
  void RaiseDblClick() { if (DblClick) DblClick(); }

 private:
  Form* form_;
  ControlKind kind_;
  std::string name_;
  std::optional<int16_t> index_;
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
  Bounds bounds_;
  std::string tool_tip_;
  std::string tag_;
  int16_t tab_index_ = 0;
  std::string font_name_ = "MS Sans Serif";
  double font_size_ = 8.25;
  bool causes_validation_ = true;
  Control* container_ = nullptr;
  int16_t container_tab_ = -1;
};

}  // namespace velmora
