#pragma once
// A modal form's fields as the session lines that set them: what the recorder writes
// when a button ends the form's work, so that a replay starts that work from the
// fields the user saw, whatever the replaying home's dialogs remember.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
class Control;
class Form;
}

namespace velmora::host {

using SessionWords = std::vector<std::string>;

// The words of the line that sets `control` of a form to what it holds now:
// "set NAME TEXT" (a text box that can be typed into, an editable combo box), "check
// NAME 0|1" (a check box), "check NAME 1" (the selected option button of a group),
// "choose NAME ITEM" (the picked item of a drop-down list or single-selection list,
// "#n" where two items read alike). Nothing for any other control or state (a grid,
// a folder tree, a multi-line text, an option not selected, a list with no pick).
std::optional<SessionWords> FieldLine(const Control& control);

// The lines that set every field a user can reach on `form` to its present value,
// skipping those `wanted` turns down (fields already stated at that value). Check
// boxes and options come first, then lists, then texts, since a switch may enable a
// field or fill it. A field on a page of a tab control that is not shown is set on
// that page: "choose TABS PAGE" before its fields, and the page shown now chosen
// again after them. Hidden or disabled fields are left alone, as a user must.
std::vector<SessionWords> FieldLines(const Form& form, const std::function<bool(const SessionWords&)>& wanted);

}  // namespace velmora::host
