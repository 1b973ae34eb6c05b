/*
 * Exposes ElementData through the ElementTable object model and registers the table and its loader
 * as components. DataOf gives calculations the data of any ElementTable: it shares the data of the
 * host's own object and copies the data of other implementations.
 */
#include "velmora/host/chemistry/element_table_object.h"

#include "velmora/framework/components.h"
#include "velmora/framework/paths.h"

namespace velmora::chemistry {

std::vector<std::string> ElementTableObject::Symbols() {
  std::vector<std::string> symbols;
  for (const auto& e : data_.elements()) symbols.push_back(e.symbol);
  return symbols;
}

std::vector<IsotopeEntry> ElementTableObject::Isotopes(const std::string& symbol) {
  const Element* element = data_.Find(symbol);
  if (element == nullptr) throw Error(10, "The formula is not valid: unknown element " + symbol + ".");
  return element->isotopes;
}

void ElementTableObject::SetElement(const std::string& symbol, std::vector<IsotopeEntry> isotopes) {
  data_.Set({symbol, std::move(isotopes)});
}

std::shared_ptr<const ElementData> DataOf(const Ref<ElementTable>& table) {
  if (!table) return HostElementData();
  // The aliasing constructor ties the returned pointer to the table object's ownership while it
  // points at that object's data_.
  if (auto* own = dynamic_cast<ElementTableObject*>(table.get())) {
    // Shares the object's lifetime; the table is not changed while a calculation runs.
    return std::shared_ptr<const ElementData>(table.shared(), &own->data());
  }
  auto copy = std::make_shared<ElementData>();
  // Every element goes through Set again, so the copy is normalised and sorted whatever the other
  // implementation returns.
  for (const auto& symbol : table->Symbols()) copy->Set({symbol, table->Isotopes(symbol)});
  return copy;
}

namespace {

class ElementTableLoaderObject : public ElementTableLoader {
 public:
  void LoadFromProfile(const std::string& path, const std::string& section,
                       const Ref<ElementTable>& table) override {
    // The whole file is read before the table is touched, so a file that throws leaves the table
    // unchanged.
    ElementData data = ReadElementFile(ResolvePath(path), section);
    if (auto* own = dynamic_cast<ElementTableObject*>(&*table)) {
      own->Assign(std::move(data));
      return;
    }
    // Other implementations are emptied first, so elements absent from the file do not remain.
    table->Clear();
    for (const auto& e : data.elements()) table->SetElement(e.symbol, e.isotopes);
  }
};

}  // namespace

void RegisterElementTableComponents() {
  Components::Register(ElementTable::kComponentName,
                       [] { return std::make_shared<ElementTableObject>(); });
  Components::Register(ElementTableLoader::kComponentName,
                       [] { return std::make_shared<ElementTableLoaderObject>(); });
}

}  // namespace velmora::chemistry
