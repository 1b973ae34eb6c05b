/*
 * Implements a form that owns its controls and looks them up by a case-insensitive name and an
 * optional index. It drives the load, show, unload and focus sequences through optional handlers
 * such as OnLoad, OnQueryUnload, Validate, LostFocus and GotFocus. Unload and ForceUnload take the
 * same self-lock as Show, because handlers and the release hook may drop the form's last outside
 * owner. Finish clears loaded_, visible_ and the focus and fires the release hook. Unreachable
 * walks a control's container chain to say why it cannot be used.
 */
#include "velmora/framework/forms/form.h"

#include <algorithm>
#include <cctype>

#include "velmora/framework/error.h"
#include "velmora/framework/forms/simple_controls.h"
#include "velmora/framework/forms/tab_control.h"
#include "velmora/framework/names.h"
#include "velmora/framework/ui.h"

namespace velmora {

namespace {

// One pointer value is shared by every form; the function-local static starts at
// mouse_pointer::kDefault on first use.
int16_t& ScreenPointer() {
  static int16_t pointer = mouse_pointer::kDefault;
  return pointer;
}

}  // namespace

int16_t ScreenMousePointer() noexcept { return ScreenPointer(); }
void SetScreenMousePointer(int16_t pointer) noexcept { ScreenPointer() = pointer; }

namespace {
// A process-wide counter is stepped by 4 before it is returned, so the first form gets 0x10004 and
// the next form 0x10008.
int32_t NextWindowHandle() {
  static int32_t next = 0x10000;
  return next += 4;
}
}  // namespace

Form::Form(std::string name) : name_(std::move(name)), hwnd_(NextWindowHandle()) {}

Form::~Form() = default;

void Form::SetClientSize(int32_t width, int32_t height) {
  client_width_ = width;
  client_height_ = height;
}

void Form::SetPosition(int32_t left, int32_t top) {
  left_ = left;
  top_ = top;
}

void Form::AddControl(std::unique_ptr<Control> control) {
  // The name match ignores case, so "text1" with the same index collides with an existing "Text1".
  if (Find(control->Name(), control->Index()) != nullptr) {
    throw Error(err::kInvalidCall, "The form '" + name_ + "' already has a control named '" + control->FullName() + "'");
  }
  controls_.push_back(std::move(control));
}

std::vector<Control*> Form::Controls() const {
  std::vector<Control*> out;
  out.reserve(controls_.size());
  for (const auto& c : controls_) out.push_back(c.get());
  return out;
}

Control* Form::Find(std::string_view name, std::optional<int16_t> index) const {
  for (const auto& c : controls_) {
    // The index must match exactly, so an empty index finds only unindexed controls and never a
    // member of a control array.
    if (c->Index() == index && EqualsIgnoreCase(c->Name(), name)) return c.get();
  }
  return nullptr;
}

Control* Form::FindByFullName(std::string_view full_name) const {
  const size_t open = full_name.find('(');
  if (open == std::string_view::npos || full_name.back() != ')') return Find(full_name);
  // For "Text1(3)", open is 5 and the size is 8, so the length is 1 and digits is "3", giving
  // Find("Text1", 3). "Text1()" and names with more than five digits yield nullptr.
  const std::string_view digits = full_name.substr(open + 1, full_name.size() - open - 2);
  if (digits.empty() || digits.size() > 5) return nullptr;
  int32_t index = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return nullptr;
    index = index * 10 + (ch - '0');
  }
  if (index > INT16_MAX) return nullptr;
  return Find(full_name.substr(0, open), static_cast<int16_t>(index));
}

Control& Form::GetControl(std::string_view name, std::optional<int16_t> index) const {
  Control* c = Find(name, index);
  if (c == nullptr) {
    std::string full(name);
    if (index) full += "(" + std::to_string(*index) + ")";
    throw Error(730, "Control '" + full + "' not found");
  }
  return *c;
}

std::vector<Control*> Form::ControlArray(std::string_view name) const {
  std::vector<Control*> out;
  for (const auto& c : controls_) {
    if (c->Index() && EqualsIgnoreCase(c->Name(), name)) out.push_back(c.get());
  }
  // Only indexed controls are collected, so dereferencing Index() in the comparison always has a
  // value, and the result is ordered by index rather than by insertion.
  std::sort(out.begin(), out.end(), [](Control* a, Control* b) { return *a->Index() < *b->Index(); });
  return out;
}

void Form::Load() {
  // loaded_ is set before OnLoad so that a nested Load from the handler returns at once; after
  // Finish clears it, the next Load fires OnLoad again.
  if (loaded_) return;
  loaded_ = true;
  if (OnLoad) OnLoad();
}

void Form::Show(bool modal) {
  if (modal && visible_) throw Error(400, "Form already displayed; can't show modally");
  // Keeps a shared form (a default instance) alive while it is shown, even when a
  // handler unloads and releases it half way.
  auto self = weak_from_this().lock();
  Load();
  // OnLoad may have unloaded the form again.
  if (!loaded_) return;
  visible_ = true;
  if (OnActivate) OnActivate();
  if (!modal) return;
  modal_ = true;
  struct ModalFlag {
    bool& flag;
    ~ModalFlag() { flag = false; }
  } reset{modal_};
  CurrentUi().RunModal(*this);
}

bool Form::Unload(int16_t mode) {
  if (!loaded_) return true;
  auto self = weak_from_this().lock();
  bool cancel = false;
  // OnQueryUnload receives the mode and can cancel first, and OnUnload can still cancel
  // afterwards; the form is finished only when neither cancels.
  if (OnQueryUnload) OnQueryUnload(cancel, mode);
  if (cancel) return false;
  if (OnUnload) OnUnload(cancel);
  if (cancel) return false;
  Finish();
  return true;
}

void Form::ForceUnload() {
  if (!loaded_ && !visible_) return;
  auto self = weak_from_this().lock();
  Finish();
}

void Form::Finish() {
  loaded_ = false;
  visible_ = false;
  active_ = nullptr;
  // The hook is copied and cleared before the call, so it runs at most once even if it leads back
  // into Finish, and the call runs on the local copy even if the hook releases the form.
  if (auto hook = release_hook_) {
    release_hook_ = nullptr;
    hook();
  }
}

bool Form::MoveFocus(Control& to) {
  if (&to.Parent() != this) throw Error::InvalidCall();
  if (!to.CanTakeFocus() || !to.Enabled() || !to.Visible()) return false;
  if (active_ == &to) return true;
  Control* from = active_;
  // The old control's Validate runs only when the new control has CausesValidation set, and
  // cancelling it leaves the focus where it was.
  if (from != nullptr && to.CausesValidation() && from->Validate) {
    bool cancel = false;
    from->Validate(cancel);
    if (cancel) return false;
  }
  // active_ is switched before LostFocus, so HasFocus is already false inside the old control's
  // handler.
  active_ = &to;
  if (from != nullptr && from->LostFocus) from->LostFocus();
  // LostFocus may have moved the focus itself (an editor handing it back).
  if (active_ != &to) return false;
  if (to.GotFocus) to.GotFocus();
  return true;
}

// Drops the focus without running Validate and gives it to no other control.
void Form::MoveFocusAway(Control& from) {
  if (active_ != &from) return;
  active_ = nullptr;
  if (from.LostFocus) from.LostFocus();
}

std::optional<std::string> Form::Unreachable(const Control& control) const {
  if (&control.Parent() != this) return "it is not on the form '" + name_ + "'";
  const Control* c = &control;
  while (c != nullptr) {
    const std::string who = c == &control ? "it" : "its container " + c->FullName();
    if (!c->Visible()) return who + " is hidden";
    if (!c->Enabled()) return who + " is disabled";
    const Control* container = c->Container();
    if (const auto* tabs = dynamic_cast<const TabControl*>(container); tabs != nullptr && c->ContainerTab() >= 0) {
      if (tabs->Tab() != c->ContainerTab()) {
        return (c == &control ? std::string("it") : c->FullName()) + " is on the tab \"" +
               (c->ContainerTab() < tabs->Tabs() ? tabs->TabCaption(c->ContainerTab()) : std::string("?")) +
               "\" of " + tabs->FullName() + ", which is not shown";
      }
    }
    c = container;
  }
  // A menu item is also unreachable when its parent menu is, found by name and checked
  // recursively, for example "its menu mnuFile: it is disabled".
  if (const auto* item = dynamic_cast<const Menu*>(&control); item != nullptr && !item->ParentMenu().empty()) {
    const Control* menu = Find(item->ParentMenu());
    if (menu != nullptr) {
      if (auto why = Unreachable(*menu)) return "its menu " + menu->FullName() + ": " + *why;
    }
  }
  return std::nullopt;
}

CommandButton* Form::DefaultButton() const {
  for (const auto& c : controls_) {
    if (auto* b = dynamic_cast<CommandButton*>(c.get()); b != nullptr && b->Default()) return b;
  }
  return nullptr;
}

CommandButton* Form::CancelButton() const {
  for (const auto& c : controls_) {
    if (auto* b = dynamic_cast<CommandButton*>(c.get()); b != nullptr && b->Cancel()) return b;
  }
  return nullptr;
}

}  // namespace velmora
