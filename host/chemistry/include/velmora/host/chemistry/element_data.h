#pragma once
// The element table as a value: symbols with their stable isotopes.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/framework/host/chemistry.h"

namespace velmora::chemistry {

// The most isotopes an element may have. Tin has ten stable ones, the most of any
// element; the isotope calculator's work grows as a power of this number, so an
// element with more (a damaged table: carbon with 300 isotopes took 23 GB before it
// was killed) is refused rather than calculated.
inline constexpr std::size_t kMaxIsotopesOfAnElement = 12;

// How far an element file's abundances of one element may sum from 1: room for
// abundances rounded to three decimals; percentages, or an isotope lost or doubled,
// lie beyond it.
inline constexpr double kAbundanceSumTolerance = 0.01;

struct Element {
  std::string symbol;
  std::vector<IsotopeEntry> isotopes;  // ascending mass, abundances summing to 1

  // The isotope that defines the monoisotopic and nominal mass (IUPAC: the most
  // abundant one; for C, H, N, O, P, S also the lightest).
  const IsotopeEntry& MostAbundant() const;
  double AverageMass() const;
};

class ElementData {
 public:
  ElementData() = default;
  ElementData(std::initializer_list<Element> elements);

  // Adds or replaces; sorts the isotopes by mass and normalises the abundances.
  // Raises 5 for an element without isotopes or without positive abundance, or with
  // a mass or abundance that is not a finite number.
  void Set(Element element);
  const Element* Find(std::string_view symbol) const;
  const std::vector<Element>& elements() const noexcept { return elements_; }
  bool empty() const noexcept { return elements_.empty(); }
  void clear() noexcept { elements_.clear(); }

 private:
  std::vector<Element> elements_;
};

// Reads one section of an element file (format in framework/host/chemistry.h).
// `path` is already resolved. Raises 53, 5 or 10 as ElementTableLoader documents;
// 10 also for an element whose entries are not an element's isotopes: more than
// kMaxIsotopesOfAnElement of them, masses that are not finite or not listed in
// ascending order (with their mass numbers), abundances that do not sum to 1 within
// kAbundanceSumTolerance. The description names the file, the element and the fault.
ElementData ReadElementFile(const std::string& path, std::string_view section);

// The host's own element table: bin/Elementa.ini under the install folder, read once.
// The install folder is the one given to SetInstallFolder, else the registry's
// HKEY_LOCAL_MACHINE\SOFTWARE\Norvane\Velmora\Install "AppLocation" (as the scripts
// read it), else the folder this library was built from (so tests and the CLI in the
// build tree find the shipped file). Raises 53 when the file is missing.
std::shared_ptr<const ElementData> HostElementData();
std::string HostElementFilePath();
void SetInstallFolder(const std::string& folder);

}  // namespace velmora::chemistry
