#pragma once
// Numeric field checks shared by the dialogs (the MNumberUtils module).
//
// A dialog reads each numeric field through GetValidatedNumber inside its button
// handler; a bad field puts the user back into it with its text selected and raises
// error 1, whose description is the message the handler shows.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// What GetValidatedNumber needs of a single-line text control: read its text, give
// it the keyboard focus, and select part of its text (start counted from 0).
class EditBox {
 public:
  virtual ~EditBox() = default;
  virtual std::string GetText() const = 0;
  virtual void SetFocus() = 0;
  virtual void SetSelStart(int start) = 0;
  virtual void SetSelLength(int length) = 0;
};

// True when the whole text is a number (user's decimal separator, optional exponent,
// surrounding blanks allowed) with minimum <= value <= maximum. The converted value
// is stored in `value` even when it lies outside the range; text that is no number
// leaves `value` unchanged. Never raises.
bool IsNumberInRange(std::string_view text, double minimum, double maximum, double& value);

// The edit box's value when IsNumberInRange accepts it. Otherwise focuses the box,
// selects its whole text (start 0, length 1000) and raises error 1 with the
// description "This field must be a number between <minimum> and <maximum>.", the
// bounds in general number form.
double GetValidatedNumber(EditBox& edit, double minimum, double maximum);

// True when the text is a whole number (a fractional part, however small, fails;
// "3.0" passes) that fits 16 bits and minimum <= value <= maximum. The value rounded
// to the nearest whole number (halves to even) is stored in `value` when it fits 16
// bits. Never raises.
bool IsIntegerInRange(std::string_view text, int16_t minimum, int16_t maximum, int16_t& value);

}  // namespace velmora
