// Properties and events of the small controls and of the Control base.

#include "velmora/framework/forms/control.h"

#include "velmora/framework/error.h"
#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/simple_controls.h"

namespace velmora {

namespace {
Error InvalidPropertyValue() { return Error(380, "Invalid property value"); }
}  // namespace

// Values outside the listed enumerators fall through the switch to "Control".
std::string_view KindName(ControlKind kind) noexcept {
  switch (kind) {
    case ControlKind::Label: return "Label";
    case ControlKind::TextBox: return "TextBox";
    case ControlKind::CheckBox: return "CheckBox";
    case ControlKind::OptionButton: return "OptionButton";
    case ControlKind::ComboBox: return "ComboBox";
    case ControlKind::ListBox: return "ListBox";
    case ControlKind::CommandButton: return "CommandButton";
    case ControlKind::Frame: return "Frame";
    case ControlKind::TabControl: return "TabControl";
    case ControlKind::ProgressBar: return "ProgressBar";
    case ControlKind::Grid: return "Grid";
    case ControlKind::FolderTree: return "FolderTree";
    case ControlKind::Menu: return "Menu";
    case ControlKind::Line: return "Line";
  }
  return "Control";
}

Control::Control(Form& form, ControlKind kind, std::string name, std::optional<int16_t> index)
    : form_(&form), kind_(kind), name_(std::move(name)), index_(index) {}

// An indexed control reads as "Option1(2)", the same form that Form::FindByFullName parses.
std::string Control::FullName() const {
  if (!index_) return name_;
  return name_ + "(" + std::to_string(*index_) + ")";
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  // A control that disappears cannot keep the focus.
  if (!visible && HasFocus()) form_->MoveFocusAway(*this);
}

// As in SetVisible, losing the focus here runs no Validate and focuses no other control.
void Control::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled && HasFocus()) form_->MoveFocusAway(*this);
}

// The tab is the page of a TabControl container; Form::Unreachable and OptionButton grouping both
// read it.
void Control::SetContainer(Control& container, int16_t tab) {
  container_ = &container;
  container_tab_ = tab;
}

// Base controls refuse the focus, so Form::MoveFocus returns false for them unless a subclass
// overrides this.
bool Control::CanTakeFocus() const noexcept { return false; }

bool Control::HasFocus() const noexcept { return form_->ActiveControl() == this; }

// The bool result of MoveFocus is dropped, so a refused or cancelled move passes silently here.
void Control::SetFocus() { form_->MoveFocus(*this); }

void CommandButton::SetDefault(bool v) {
  if (v) {
    // The flag is cleared on every button of the form, this one included, before it is set, so
    // setting true leaves this button the only default.
    for (Control* c : Parent().Controls()) {
      if (auto* b = dynamic_cast<CommandButton*>(c)) b->default_ = false;
    }
  }
  default_ = v;
}

void CommandButton::SetCancel(bool v) {
  if (v) {
    for (Control* c : Parent().Controls()) {
      if (auto* b = dynamic_cast<CommandButton*>(c)) b->cancel_ = false;
    }
  }
  cancel_ = v;
}

void CheckBox::SetValue(int16_t value) {
  // Only 0 to 2 are accepted, and Click is raised only on an actual change.
  if (value < 0 || value > 2) throw InvalidPropertyValue();
  if (value == value_) return;
  value_ = value;
  RaiseClick();
}

void OptionButton::SetValue(bool value) {
  if (value == value_) return;
  value_ = value;
  // Clearing a button raises no Click and touches no other button.
  if (!value) return;
  for (Control* c : Parent().Controls()) {
    auto* other = dynamic_cast<OptionButton*>(c);
    if (other == nullptr || other == this) continue;
    // Only buttons in the same container and on the same page form a group; they are cleared
    // directly, without a Click of their own.
    if (other->Container() == Container() && other->ContainerTab() == ContainerTab()) other->value_ = false;
  }
  RaiseClick();
}

void ProgressBar::SetValue(double v) {
  // The range is inclusive at both ends, and the value changes without any event.
  if (v < min_ || v > max_) throw InvalidPropertyValue();
  value_ = v;
}

void FolderTree::SetPath(std::string path) {
  if (path == path_) return;
  path_ = std::move(path);
  if (Change) Change();
}

}  // namespace velmora
