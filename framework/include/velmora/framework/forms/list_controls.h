#pragma once
// ComboBox and ListBox: a list of text items, each with a 32-bit ItemData, and a
// current item (ListIndex, -1 for none). Indices count from 0.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora/framework/forms/control.h"

namespace velmora {

class ListControl : public Control {
 public:
  ListControl(Form& form, ControlKind kind, std::string name, std::optional<int16_t> index);

  // Appends, or inserts before `index` (0..ListCount); NewIndex tells where it went.
  // Raises 5 for an index outside 0..ListCount.
  void AddItem(std::string text, std::optional<int32_t> index = {});
  // Raises 5 for an index outside the list. The current item moves with the list;
  // removing it leaves no current item.
  void RemoveItem(int32_t index);
  void Clear();
  int32_t ListCount() const noexcept { return static_cast<int32_t>(items_.size()); }
  int32_t NewIndex() const noexcept { return new_index_; }
  // Raise 9 (Subscript out of range) for an index outside the list.
  const std::string& List(int32_t index) const;
  void SetList(int32_t index, std::string text);
  int32_t ItemData(int32_t index) const;
  void SetItemData(int32_t index, int32_t data);
  // The first item whose text equals `text`.
  std::optional<int32_t> FindItem(std::string_view text) const;

  int32_t ListIndex() const noexcept { return list_index_; }
  // -1 clears the current item. Raises 380 "Invalid property value" outside
  // -1..ListCount-1. Raises Click when the current item changes.
  virtual void SetListIndex(int32_t index);

  bool CanTakeFocus() const noexcept override { return true; }

 protected:
  struct Item {
    std::string text;
    int32_t data = 0;
    bool selected = false;
  };
  std::vector<Item>& items() noexcept { return items_; }
  const std::vector<Item>& items() const noexcept { return items_; }
  // Sets the current item without raising Click.
  void SetListIndexQuietly(int32_t index) { list_index_ = index; }
  void CheckIndex(int32_t index) const;

 private:
  std::vector<Item> items_;
  int32_t list_index_ = -1;
  int32_t new_index_ = -1;
};

class ComboBox : public ListControl {
 public:
  // 0 drop-down combo (the user may type), 1 simple combo, 2 drop-down list.
  static constexpr int16_t kDropdownCombo = 0;
  static constexpr int16_t kSimpleCombo = 1;
  static constexpr int16_t kDropdownList = 2;

  ComboBox(Form& form, std::string name, std::optional<int16_t> index = {});

  int16_t Style() const noexcept { return style_; }
  void SetStyle(int16_t style) { style_ = style; }

  // The text in the edit part: the current item's text, or what the user typed.
  const std::string& Text() const noexcept { return text_; }
  // In a drop-down list the text must be an item's: that item becomes current (Click);
  // any other text raises 383 "'Text' property is read-only". In the combos any text
  // is accepted: an item with that text becomes current without Click, otherwise
  // there is no current item; Change is raised when the text changes.
  void SetText(std::string text);

  // Also shows the item's text in the edit part.
  void SetListIndex(int32_t index) override;

  std::function<void()> Change;

 private:
  int16_t style_ = kDropdownCombo;
  std::string text_;
};

class ListBox : public ListControl {
 public:
  // 0 single choice, 1 simple multiple choice, 2 extended multiple choice.
  static constexpr int16_t kSingle = 0;
  static constexpr int16_t kSimple = 1;
  static constexpr int16_t kExtended = 2;

  ListBox(Form& form, std::string name, std::optional<int16_t> index = {});

  int16_t MultiSelect() const noexcept { return multi_select_; }
  void SetMultiSelect(int16_t v) { multi_select_ = v; }

  // Whether an item is selected; in a single-choice list that is the current item.
  bool Selected(int32_t index) const;
  // Selecting in a single-choice list makes the item current; in a multiple-choice
  // list it only marks it. Raises Click when the state changes.
  void SetSelected(int32_t index, bool selected);
  int32_t SelCount() const;

  // In a single-choice list the current item is the selected one.
  void SetListIndex(int32_t index) override;

  int32_t TopIndex() const noexcept { return top_index_; }
  void SetTopIndex(int32_t v) { top_index_ = v; }
  // Horizontal scroll range, in twips (0: none).
  int32_t HorizontalExtent() const noexcept { return horizontal_extent_; }
  void SetHorizontalExtent(int32_t v) { horizontal_extent_ = v; }

 private:
  int16_t multi_select_ = kSingle;
  int32_t top_index_ = 0;
  int32_t horizontal_extent_ = 0;
};

}  // namespace velmora
