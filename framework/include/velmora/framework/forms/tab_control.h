#pragma once
// TabControl: tab pages (0-based) that share one area; controls name the tab control
// as their container together with their page. Only the shown page's controls are
// within the user's reach.

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/framework/forms/control.h"

namespace velmora {

class TabControl : public Control {
 public:
  TabControl(Form& form, std::string name, std::optional<int16_t> index = {});

  int16_t Tabs() const noexcept { return static_cast<int16_t>(pages_.size()); }
  // Changing the count keeps the captions of the pages that remain.
  void SetTabs(int16_t count);
  // Raise 380 "Invalid property value" for a page outside 0..Tabs-1.
  const std::string& TabCaption(int16_t page) const;
  void SetTabCaption(int16_t page, std::string caption);
  bool TabEnabled(int16_t page) const;
  void SetTabEnabled(int16_t page, bool enabled);
  bool TabVisible(int16_t page) const;
  void SetTabVisible(int16_t page, bool visible);
  // The page with that caption (the access-key '&' ignored).
  std::optional<int16_t> FindTab(std::string_view caption) const;

  // The shown page. Showing another page records the previous one and raises Click.
  int16_t Tab() const noexcept { return tab_; }
  void SetTab(int16_t page);
  // The page shown before the last change (the argument of the platform's Click).
  int16_t PreviousTab() const noexcept { return previous_tab_; }

  bool CanTakeFocus() const noexcept override { return true; }

 private:
  struct Page {
    std::string caption;
    bool enabled = true;
    bool visible = true;
  };
  void CheckPage(int16_t page) const;

  std::vector<Page> pages_;
  int16_t tab_ = 0;
  int16_t previous_tab_ = 0;
};

}  // namespace velmora
