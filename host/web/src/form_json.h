#pragma once
// A modal form as the page draws it: caption, client size in twips and every control
// with its kind, full name ("Name" or "Name(i)"), bounds in twips, state and content
// (texts, items, tab pages, grid cells, menu parents).

#include <nlohmann/json.hpp>

namespace velmora {
class Form;
}

namespace velmora::host {

nlohmann::json FormJson(const Form& form);

}  // namespace velmora::host
