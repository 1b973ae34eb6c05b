#pragma once
// TextBox: a single- or multi-line text field.

#include <cstdint>
#include <functional>
#include <string>

#include "velmora/framework/forms/control.h"
#include "velmora/framework/number_utils.h"

namespace velmora {

class TextBox : public Control, public EditBox {
 public:
  TextBox(Form& form, std::string name, std::optional<int16_t> index = {});

  const std::string& Text() const noexcept { return text_; }
  // Replaces the whole text, puts the caret at the start and raises Change when the
  // text differs.
  void SetText(std::string text);

  // The selection, in characters from 0. SelStart is clamped to the text; SelLength to
  // what follows SelStart (so 1000 selects to the end, as the field checks do).
  int32_t SelStart() const noexcept { return sel_start_; }
  int32_t SelLength() const noexcept { return sel_length_; }
  void SetSelStartClamped(int32_t start);
  void SetSelLengthClamped(int32_t length);
  std::string SelText() const;
  // Replaces the selection (typing, pasting) and raises Change.
  void SetSelText(const std::string& text);

  bool MultiLine() const noexcept { return multi_line_; }
  void SetMultiLine(bool v) { multi_line_ = v; }
  // 0 none, 1 horizontal, 2 vertical, 3 both.
  int16_t ScrollBars() const noexcept { return scroll_bars_; }
  void SetScrollBars(int16_t v) { scroll_bars_ = v; }
  // A locked box shows its text but the user cannot change it.
  bool Locked() const noexcept { return locked_; }
  void SetLocked(bool v) { locked_ = v; }
  // 0: no limit.
  int32_t MaxLength() const noexcept { return max_length_; }
  void SetMaxLength(int32_t v) { max_length_ = v; }
  // 0 none, 1 fixed single.
  int16_t BorderStyle() const noexcept { return border_style_; }
  void SetBorderStyle(int16_t v) { border_style_ = v; }
  // 0 flat, 1 three-dimensional.
  int16_t Appearance() const noexcept { return appearance_; }
  void SetAppearance(int16_t v) { appearance_ = v; }
  // 0 left, 1 right, 2 centre.
  int16_t Alignment() const noexcept { return alignment_; }
  void SetAlignment(int16_t v) { alignment_ = v; }

  bool CanTakeFocus() const noexcept override { return true; }
  void SetFocus() override { Control::SetFocus(); }

  // EditBox, for the numeric field checks.
  std::string GetText() const override { return text_; }
  void SetSelStart(int start) override { SetSelStartClamped(start); }
  void SetSelLength(int length) override { SetSelLengthClamped(length); }

  std::function<void()> Change;

 private:
  std::string text_;
  int32_t sel_start_ = 0;
  int32_t sel_length_ = 0;
  bool multi_line_ = false;
  int16_t scroll_bars_ = 0;
  bool locked_ = false;
  int32_t max_length_ = 0;
  int16_t border_style_ = 1;
  int16_t appearance_ = 1;
  int16_t alignment_ = 0;
};

}  // namespace velmora
