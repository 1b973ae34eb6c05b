#include "form_fields.h"

#include <algorithm>
#include <optional>

#include "velmora/framework/forms.h"

namespace velmora::host {

namespace {

// How a list item is named in a session: by its text, or by "#n" where an earlier
// item reads the same.
std::string ItemWord(const ListControl& list) {
  const int32_t index = list.ListIndex();
  const std::string text = list.List(index);
  return list.FindItem(text) == index ? text : "#" + std::to_string(index);
}

// The order fields are set in: switches, lists, texts.
int Rank(const Control& control) {
  if (dynamic_cast<const CheckBox*>(&control) != nullptr || dynamic_cast<const OptionButton*>(&control) != nullptr) {
    return 0;
  }
  return dynamic_cast<const ListControl*>(&control) != nullptr ? 1 : 2;
}

struct Page {
  const TabControl* tabs = nullptr;
  int16_t page = 0;
  bool operator==(const Page&) const = default;
};

// Where a user reaches the control: on the form as it is shown (no page), on one
// page of a tab control not shown now, or not at all (hidden, disabled, or behind
// two pages not shown).
std::optional<std::optional<Page>> Reach(const Control& control) {
  std::optional<Page> page;
  for (const Control* c = &control; c != nullptr; c = c->Container()) {
    if (!c->Visible() || !c->Enabled()) return std::nullopt;
    const auto* tabs = dynamic_cast<const TabControl*>(c->Container());
    if (tabs == nullptr || c->ContainerTab() < 0 || tabs->Tab() == c->ContainerTab()) continue;
    if (page || c->ContainerTab() >= tabs->Tabs() || !tabs->TabVisible(c->ContainerTab()) ||
        !tabs->TabEnabled(c->ContainerTab())) {
      return std::nullopt;
    }
    page = Page{tabs, c->ContainerTab()};
  }
  return page;
}

}  // namespace

std::optional<SessionWords> FieldLine(const Control& control) {
  const std::string name = control.FullName();
  if (const auto* box = dynamic_cast<const TextBox*>(&control)) {
    // A session line holds one line of text.
    if (box->Locked() || box->Text().find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return SessionWords{"set", name, box->Text()};
  }
  if (const auto* check = dynamic_cast<const CheckBox*>(&control)) {
    return SessionWords{"check", name, std::to_string(check->Value())};
  }
  if (const auto* option = dynamic_cast<const OptionButton*>(&control)) {
    if (!option->Value()) return std::nullopt;
    return SessionWords{"check", name, "1"};
  }
  if (const auto* combo = dynamic_cast<const ComboBox*>(&control)) {
    if (combo->Style() != ComboBox::kDropdownList) return SessionWords{"set", name, combo->Text()};
    if (combo->ListIndex() < 0) return std::nullopt;
    return SessionWords{"choose", name, ItemWord(*combo)};
  }
  if (const auto* list = dynamic_cast<const ListBox*>(&control)) {
    if (list->MultiSelect() != ListBox::kSingle || list->ListIndex() < 0) return std::nullopt;
    return SessionWords{"choose", name, ItemWord(*list)};
  }
  return std::nullopt;
}

std::vector<SessionWords> FieldLines(const Form& form, const std::function<bool(const SessionWords&)>& wanted) {
  struct Field {
    std::optional<Page> page;
    int rank = 0;
    SessionWords words;
  };
  std::vector<Field> fields;
  std::vector<Page> pages;  // in the order their first field comes
  for (const Control* control : form.Controls()) {
    auto words = FieldLine(*control);
    if (!words || !wanted(*words)) continue;
    auto reach = Reach(*control);
    if (!reach) continue;
    if (*reach && std::find(pages.begin(), pages.end(), **reach) == pages.end()) pages.push_back(**reach);
    fields.push_back(Field{*reach, Rank(*control), std::move(*words)});
  }
  std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.rank < b.rank; });

  std::vector<SessionWords> lines;
  auto add_page = [&](const std::optional<Page>& page) {
    for (const Field& field : fields) {
      if (field.page == page) lines.push_back(field.words);
    }
  };
  add_page(std::nullopt);
  std::vector<const TabControl*> switched;
  for (const Page& page : pages) {
    lines.push_back({"choose", page.tabs->FullName(), page.tabs->TabCaption(page.page)});
    if (std::find(switched.begin(), switched.end(), page.tabs) == switched.end()) switched.push_back(page.tabs);
    add_page(page);
  }
  for (const TabControl* tabs : switched) lines.push_back({"choose", tabs->FullName(), tabs->TabCaption(tabs->Tab())});
  return lines;
}

}  // namespace velmora::host
