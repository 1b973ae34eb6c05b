/*
 * Keeps each page's caption, enabled and visible state for a tab control, checks every page index
 * against Tabs(), and tracks the selected page. SetTab raises Click only when the selection
 * actually changes. FindTab matches captions with their access-key ampersands removed.
 */
#include "velmora/framework/forms/tab_control.h"

#include "velmora/framework/error.h"

namespace velmora {

namespace {
// Drops single ampersands and turns each pair into one: "&File" gives "File", and "A&&B" gives
// "A&B".
std::string WithoutAccessKey(std::string_view caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      // "&&" shows one ampersand.
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += caption[i];
  }
  return out;
}
}  // namespace

TabControl::TabControl(Form& form, std::string name, std::optional<int16_t> index)
    : Control(form, ControlKind::TabControl, std::move(name), index), pages_(3) {}

void TabControl::CheckPage(int16_t page) const {
  if (page < 0 || page >= Tabs()) throw Error(380, "Invalid property value");
}

void TabControl::SetTabs(int16_t count) {
  if (count < 1) throw Error(380, "Invalid property value");
  pages_.resize(static_cast<size_t>(count));
  // Shrinking below the selected page moves the selection to the new last page without raising
  // Click: tab 4 with a count of 3 becomes 2.
  if (tab_ >= count) tab_ = static_cast<int16_t>(count - 1);
}

const std::string& TabControl::TabCaption(int16_t page) const {
  CheckPage(page);
  return pages_[static_cast<size_t>(page)].caption;
}

void TabControl::SetTabCaption(int16_t page, std::string caption) {
  CheckPage(page);
  pages_[static_cast<size_t>(page)].caption = std::move(caption);
}

bool TabControl::TabEnabled(int16_t page) const {
  CheckPage(page);
  return pages_[static_cast<size_t>(page)].enabled;
}

void TabControl::SetTabEnabled(int16_t page, bool enabled) {
  CheckPage(page);
  pages_[static_cast<size_t>(page)].enabled = enabled;
}

bool TabControl::TabVisible(int16_t page) const {
  CheckPage(page);
  return pages_[static_cast<size_t>(page)].visible;
}

void TabControl::SetTabVisible(int16_t page, bool visible) {
  CheckPage(page);
  pages_[static_cast<size_t>(page)].visible = visible;
}

// Both sides are stripped, so "&File" finds a page captioned "F&ile"; the lowest matching index
// wins.
std::optional<int16_t> TabControl::FindTab(std::string_view caption) const {
  const std::string wanted = WithoutAccessKey(caption);
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (WithoutAccessKey(pages_[i].caption) == wanted) return static_cast<int16_t>(i);
  }
  return std::nullopt;
}

void TabControl::SetTab(int16_t page) {
  CheckPage(page);
  // Reselecting the current page raises nothing and leaves previous_tab_ alone.
  if (page == tab_) return;
  previous_tab_ = tab_;
  tab_ = page;
  RaiseClick();
}

}  // namespace velmora
