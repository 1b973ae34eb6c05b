/*
 * Keeps list items, each with a text, a data value and a selected flag, together with list_index_
 * and new_index_. list_index_ is the current item or -1, and new_index_ is where the last AddItem
 * put its item, or -1. Setters check ranges, move the index and call RaiseClick only on a change.
 * ComboBox keeps its text in step with the index, and a multi-select ListBox keeps the selection
 * in the item flags, apart from the index.
 */
#include "velmora/framework/forms/list_controls.h"

#include "velmora/framework/error.h"

namespace velmora {

namespace {
Error InvalidPropertyValue() { return Error(380, "Invalid property value"); }
}  // namespace

ListControl::ListControl(Form& form, ControlKind kind, std::string name, std::optional<int16_t> index)
    : Control(form, kind, std::move(name), index) {}

// Reading out of range raises SubscriptOutOfRange, while AddItem and RemoveItem raise InvalidCall
// instead.
void ListControl::CheckIndex(int32_t index) const {
  if (index < 0 || index >= ListCount()) throw Error::SubscriptOutOfRange();
}

void ListControl::AddItem(std::string text, std::optional<int32_t> index) {
  const int32_t at = index.value_or(ListCount());
  if (at < 0 || at > ListCount()) throw Error::InvalidCall();
  items_.insert(items_.begin() + at, Item{std::move(text), 0, false});
  new_index_ = at;
  // Keeps the index on the same item: a current index of 2 and an insert at 1 make it 3. An index
  // of -1 never moves, because at is at least 0.
  if (list_index_ >= at) ++list_index_;
}

void ListControl::RemoveItem(int32_t index) {
  if (index < 0 || index >= ListCount()) throw Error::InvalidCall();
  items_.erase(items_.begin() + index);
  // Removing the current item leaves no item current; later items shift down one place, and the
  // index follows them.
  if (list_index_ == index) {
    list_index_ = -1;
  } else if (list_index_ > index) {
    --list_index_;
  }
  new_index_ = -1;
}

void ListControl::Clear() {
  items_.clear();
  list_index_ = -1;
  new_index_ = -1;
}

const std::string& ListControl::List(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].text;
}

void ListControl::SetList(int32_t index, std::string text) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)].text = std::move(text);
}

int32_t ListControl::ItemData(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].data;
}

void ListControl::SetItemData(int32_t index, int32_t data) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)].data = data;
}

std::optional<int32_t> ListControl::FindItem(std::string_view text) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    // The match is exact and case-sensitive, and the first of several equal texts wins.
    if (items_[i].text == text) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

void ListControl::SetListIndex(int32_t index) {
  if (index < -1 || index >= ListCount()) throw InvalidPropertyValue();
  if (index == list_index_) return;
  list_index_ = index;
  RaiseClick();
}

ComboBox::ComboBox(Form& form, std::string name, std::optional<int16_t> index)
    : ListControl(form, ControlKind::ComboBox, std::move(name), index) {}

void ComboBox::SetListIndex(int32_t index) {
  if (index < -1 || index >= ListCount()) throw InvalidPropertyValue();
  // changed is computed before the index moves. text_ is reset from the list even when the index
  // stays the same, and -1 empties it.
  const bool changed = index != ListIndex();
  SetListIndexQuietly(index);
  text_ = index >= 0 ? List(index) : std::string();
  if (changed) RaiseClick();
}

void ComboBox::SetText(std::string text) {
  // A drop-down list accepts only the text of an item, and then goes through SetListIndex, which
  // may raise Click.
  if (style_ == kDropdownList) {
    auto found = FindItem(text);
    if (!found) throw Error(383, "'Text' property is read-only");
    SetListIndex(*found);
    return;
  }
  auto found = FindItem(text);
  // In the editable style the index follows a matching item or becomes -1, even when the text is
  // unchanged and Change does not fire.
  SetListIndexQuietly(found.value_or(-1));
  if (text == text_) return;
  text_ = std::move(text);
  if (Change) Change();
}

ListBox::ListBox(Form& form, std::string name, std::optional<int16_t> index)
    : ListControl(form, ControlKind::ListBox, std::move(name), index) {}

bool ListBox::Selected(int32_t index) const {
  CheckIndex(index);
  // In single mode the item flags are ignored, and the selection is the current index.
  if (multi_select_ == kSingle) return index == ListIndex();
  return items()[static_cast<size_t>(index)].selected;
}

void ListBox::SetSelected(int32_t index, bool selected) {
  CheckIndex(index);
  if (multi_select_ == kSingle) {
    if (selected) {
      SetListIndex(index);
    } else if (ListIndex() == index) {
      SetListIndex(-1);
    }
    return;
  }
  auto& item = items()[static_cast<size_t>(index)];
  if (item.selected == selected) return;
  item.selected = selected;
  // Toggling a flag also makes that item current.
  SetListIndexQuietly(index);
  RaiseClick();
}

int32_t ListBox::SelCount() const {
  if (multi_select_ == kSingle) return ListIndex() >= 0 ? 1 : 0;
  int32_t n = 0;
  for (const auto& item : items()) n += item.selected ? 1 : 0;
  return n;
}

void ListBox::SetListIndex(int32_t index) {
  if (multi_select_ == kSingle) {
    ListControl::SetListIndex(index);
    return;
  }
  // In a multiple-choice list the current item is only the one with the focus
  // rectangle; selection is separate.
  if (index < -1 || index >= ListCount()) throw InvalidPropertyValue();
  if (index == ListIndex()) return;
  SetListIndexQuietly(index);
  RaiseClick();
}

}  // namespace velmora
