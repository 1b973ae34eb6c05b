#pragma once
// The host's ElementTable component: an ElementData behind the object model.

#include "velmora/framework/host/chemistry.h"
#include "velmora/host/chemistry/element_data.h"

namespace velmora::chemistry {

class ElementTableObject : public ElementTable {
 public:
  int32_t ElementCount() override { return static_cast<int32_t>(data_.elements().size()); }
  std::vector<std::string> Symbols() override;
  bool HasElement(const std::string& symbol) override { return data_.Find(symbol) != nullptr; }
  std::vector<IsotopeEntry> Isotopes(const std::string& symbol) override;
  void SetElement(const std::string& symbol, std::vector<IsotopeEntry> isotopes) override;
  void Clear() override { data_.clear(); }

  const ElementData& data() const noexcept { return data_; }
  void Assign(ElementData data) { data_ = std::move(data); }

 private:
  ElementData data_;
};

// The data behind any ElementTable (copied when it is not the host's own object).
// An empty reference stands for the host's table.
std::shared_ptr<const ElementData> DataOf(const Ref<ElementTable>& table);

}  // namespace velmora::chemistry
