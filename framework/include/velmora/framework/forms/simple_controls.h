#pragma once
// The small controls: labels, frames, lines, buttons, check and option buttons,
// progress bars, folder trees and menu items. Each is a handful of properties.

#include <cstdint>
#include <functional>
#include <string>

#include "velmora/framework/forms/control.h"

namespace velmora {

class Label : public Control {
 public:
  Label(Form& form, std::string name, std::optional<int16_t> index = {})
      : Control(form, ControlKind::Label, std::move(name), index) {}
  // 0 left, 1 right, 2 centre.
  int16_t Alignment() const noexcept { return alignment_; }
  void SetAlignment(int16_t v) { alignment_ = v; }

 private:
  int16_t alignment_ = 0;
};

// A frame groups controls (they name it as their container) under a caption.
class Frame : public Control {
 public:
  Frame(Form& form, std::string name, std::optional<int16_t> index = {})
      : Control(form, ControlKind::Frame, std::move(name), index) {}
};

// A straight line from (X1, Y1) to (X2, Y2), in twips.
class Line : public Control {
 public:
  Line(Form& form, std::string name, std::optional<int16_t> index = {})
      : Control(form, ControlKind::Line, std::move(name), index) {}
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

class CommandButton : public Control {
 public:
  CommandButton(Form& form, std::string name, std::optional<int16_t> index = {})
      : Control(form, ControlKind::CommandButton, std::move(name), index) {}
  // The Default button is pressed by Enter anywhere on the form, the Cancel button by
  // Escape; at most one of each per form (setting one clears the others).
  bool Default() const noexcept { return default_; }
  void SetDefault(bool v);
  bool Cancel() const noexcept { return cancel_; }
  void SetCancel(bool v);
  bool CanTakeFocus() const noexcept override { return true; }

 private:
  bool default_ = false;
  bool cancel_ = false;
};

class CheckBox : public Control {
 public:
  CheckBox(Form& form, std::string name, std::optional<int16_t> index = {})
      : Control(form, ControlKind::CheckBox, std::move(name), index) {}
  // 0 clear, 1 ticked, 2 greyed. Setting a different value raises Click, as the
  // platform does, so code that ticks a box runs the same handler as the user.
  int16_t Value() const noexcept { return value_; }
  void SetValue(int16_t value);
  bool CanTakeFocus() const noexcept override { return true; }

 private:
  int16_t value_ = 0;
};

class OptionButton : public Control {
 public:
  OptionButton(Form& form, std::string name, std::optional<int16_t> index = {})
      : Control(form, ControlKind::OptionButton, std::move(name), index) {}
  // Selecting one clears the other option buttons of the same container (and tab
  // page) and raises Click; selecting the selected one does nothing.
  bool Value() const noexcept { return value_; }
  void SetValue(bool value);
  bool CanTakeFocus() const noexcept override { return true; }

 private:
  bool value_ = false;
};

class ProgressBar : public Control {
 public:
  ProgressBar(Form& form, std::string name, std::optional<int16_t> index = {})
      : Control(form, ControlKind::ProgressBar, std::move(name), index) {}
  double Min() const noexcept { return min_; }
  double Max() const noexcept { return max_; }
  double Value() const noexcept { return value_; }
  void SetMin(double v) { min_ = v; }
  void SetMax(double v) { max_ = v; }
  // Raises 380 "Invalid property value" outside [Min, Max].
  void SetValue(double v);

 private:
  double min_ = 0;
  double max_ = 100;
  double value_ = 0;
};

// A folder tree: shows one folder (Path, the system's own path text) and lets the
// user move through folders. Change is raised when Path changes.
class FolderTree : public Control {
 public:
  FolderTree(Form& form, std::string name, std::optional<int16_t> index = {})
      : Control(form, ControlKind::FolderTree, std::move(name), index) {}
  const std::string& Path() const noexcept { return path_; }
  void SetPath(std::string path);
  bool CanTakeFocus() const noexcept override { return true; }

  std::function<void()> Change;

 private:
  std::string path_;
};

// A menu or menu item. Items name their menu through ParentMenu (empty: on the bar).
// A caption of "-" is a separator.
class Menu : public Control {
 public:
  Menu(Form& form, std::string name, std::optional<int16_t> index = {})
      : Control(form, ControlKind::Menu, std::move(name), index) {}
  bool Checked() const noexcept { return checked_; }
  void SetChecked(bool v) { checked_ = v; }
  const std::string& ParentMenu() const noexcept { return parent_menu_; }
  void SetParentMenu(std::string name) { parent_menu_ = std::move(name); }

 private:
  bool checked_ = false;
  std::string parent_menu_;
};

}  // namespace velmora
