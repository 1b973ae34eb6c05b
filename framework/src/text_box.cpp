/*
 * Holds a text box's text and its selection, clamps selection edits to the text, and raises Change
 * only when the text really changes.
 */
#include "velmora/framework/forms/text_box.h"

#include <algorithm>

#include "velmora/framework/error.h"

namespace velmora {

TextBox::TextBox(Form& form, std::string name, std::optional<int16_t> index)
    : Control(form, ControlKind::TextBox, std::move(name), index) {}

void TextBox::SetText(std::string text) {
  // The selection collapses to the start even when the text is the same and no Change is raised.
  sel_start_ = 0;
  sel_length_ = 0;
  if (text == text_) return;
  text_ = std::move(text);
  if (Change) Change();
}

void TextBox::SetSelStartClamped(int32_t start) {
  if (start < 0) throw Error(380, "Invalid property value");
  // A start past the end stops at the end: 10 on "abc" gives 3.
  sel_start_ = std::min<int32_t>(start, static_cast<int32_t>(text_.size()));
  sel_length_ = 0;
}

void TextBox::SetSelLengthClamped(int32_t length) {
  if (length < 0) throw Error(380, "Invalid property value");
  // Capped at the characters after the start: start 1 in "abc" with length 5 gives 2.
  sel_length_ = std::min<int32_t>(length, static_cast<int32_t>(text_.size()) - sel_start_);
}

std::string TextBox::SelText() const {
  return text_.substr(static_cast<size_t>(sel_start_), static_cast<size_t>(sel_length_));
}

void TextBox::SetSelText(const std::string& text) {
  std::string replaced = text_;
  replaced.replace(static_cast<size_t>(sel_start_), static_cast<size_t>(sel_length_), text);
  // A MaxLength of 0 means no limit. An edit that would pass the limit is dropped whole, leaving
  // the text and selection as they were.
  if (max_length_ > 0 && static_cast<int32_t>(replaced.size()) > max_length_) return;
  const int32_t caret = sel_start_ + static_cast<int32_t>(text.size());
  const bool changed = replaced != text_;
  text_ = std::move(replaced);
  sel_start_ = caret;
  sel_length_ = 0;
  if (changed && Change) Change();
}

}  // namespace velmora
