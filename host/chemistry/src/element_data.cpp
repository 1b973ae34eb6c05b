/*
 * Holds element tables as values and reads them from element files. ReadElementFile scans one
 * section of an INI-style file line by line. ParseIsotope splits each entry, ElementFault rejects
 * damaged elements, and ElementData::Set normalises and stores the rest, replacing any element
 * with the same symbol. HostElementData caches one table for the host under host_mutex, keyed by
 * the path that HostElementFilePath resolves; SetInstallFolder changes that path and drops the
 * cache.
 */
#include "velmora/host/chemistry/element_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>

#include <fmt/format.h>

#include "velmora/framework/error.h"
#include "velmora/framework/names.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/settings_service.h"

#ifndef VELMORA_CHEMISTRY_DEFAULT_INSTALL
// With this empty default and no other folder, HostElementFilePath resolves "/bin/Elementa.ini".
#define VELMORA_CHEMISTRY_DEFAULT_INSTALL ""
#endif

namespace velmora::chemistry {

// Needs a non-empty list, which Set guarantees for stored elements. max_element keeps the first of
// equal abundances, and Set sorts by mass, so a tie goes to the lighter isotope.
const IsotopeEntry& Element::MostAbundant() const {
  return *std::max_element(isotopes.begin(), isotopes.end(),
                           [](const IsotopeEntry& a, const IsotopeEntry& b) {
                             return a.abundance < b.abundance;
                           });
}

double Element::AverageMass() const {
  double sum = 0.0;
  for (const auto& iso : isotopes) sum += iso.mass * iso.abundance;
  return sum;
}

// Each element passes through Set, so a later duplicate symbol replaces an earlier one and a bad
// element throws.
ElementData::ElementData(std::initializer_list<Element> elements) {
  for (const auto& e : elements) Set(e);
}

// The total counts only positive abundances, and the others are dropped below, so abundances 3, 1
// and 0 become 0.75 and 0.25. A NaN abundance adds nothing to the total but is caught by the
// finiteness check, and an infinite one makes the total infinite.
void ElementData::Set(Element element) {
  const double total = std::accumulate(
      element.isotopes.begin(), element.isotopes.end(), 0.0,
      [](double s, const IsotopeEntry& e) { return e.abundance > 0.0 ? s + e.abundance : s; });
  if (element.symbol.empty() || element.isotopes.empty() || !(total > 0.0)) {
    throw Error(err::kInvalidCall, "The element " + element.symbol + " has no isotope with an abundance.");
  }
  for (const auto& iso : element.isotopes) {
    if (!std::isfinite(iso.mass) || !std::isfinite(iso.abundance) || !std::isfinite(total)) {
      throw Error(err::kInvalidCall,
                  "The element " + element.symbol + " has a mass or abundance that is not a finite number.");
    }
  }
  // At least one isotope survives this, since the total was checked to be positive.
  std::erase_if(element.isotopes, [](const IsotopeEntry& e) { return !(e.abundance > 0.0); });
  for (auto& iso : element.isotopes) iso.abundance /= total;
  std::sort(element.isotopes.begin(), element.isotopes.end(),
            [](const IsotopeEntry& a, const IsotopeEntry& b) { return a.mass < b.mass; });
  // Lookup uses the exact, case-sensitive symbol; a match is replaced in place, so the element
  // keeps its first position.
  for (auto& existing : elements_) {
    if (existing.symbol == element.symbol) {
      existing = std::move(element);
      return;
    }
  }
  elements_.push_back(std::move(element));
}

// Case-sensitive: "cl" does not find "Cl". The pointer aims into elements_, so a later Set that
// appends may invalidate it.
const Element* ElementData::Find(std::string_view symbol) const {
  for (const auto& e : elements_) {
    if (e.symbol == symbol) return &e;
  }
  return nullptr;
}

namespace {

// Returns a copy; text made only of spaces, tabs, CR or LF gives an empty string.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// "35:34.968852682:0.7576" -> entry; false when malformed.
bool ParseIsotope(const std::string& text, IsotopeEntry& entry) {
  // The abundance field takes everything after the second colon, so a third colon leaves stod
  // unfinished and the used-length check rejects it.
  const auto c1 = text.find(':');
  const auto c2 = c1 == std::string::npos ? std::string::npos : text.find(':', c1 + 1);
  if (c2 == std::string::npos) return false;
  // stoi and stod throw on empty or out-of-range fields; the catch turns that into a plain false.
  try {
    size_t used = 0;
    const std::string number = Trim(text.substr(0, c1));
    const std::string mass = Trim(text.substr(c1 + 1, c2 - c1 - 1));
    const std::string abundance = Trim(text.substr(c2 + 1));
    entry.massNumber = std::stoi(number, &used);
    if (used != number.size()) return false;
    entry.mass = std::stod(mass, &used);
    if (used != mass.size()) return false;
    entry.abundance = std::stod(abundance, &used);
    if (used != abundance.size()) return false;
  } catch (const std::exception&) {
    return false;
  }
  // A zero abundance passes here and is dropped later by Set; a NaN mass fails this comparison,
  // but "inf" parses and is left to ElementFault.
  return entry.mass > 0.0 && entry.abundance >= 0.0 && entry.massNumber > 0;
}

// Why the entries read for an element are not an element's isotopes, or nothing.
// Checked before the element joins the table: the table normalises abundances and
// sorts by mass, which would hide the damage, and the isotope calculator's cost
// depends on it.
std::optional<std::string> ElementFault(const Element& element) {
  // Order is checked as written in the file, before Set sorts: both mass and mass number must
  // strictly rise.
  const auto& isotopes = element.isotopes;
  double sum = 0.0;
  for (size_t i = 0; i < isotopes.size(); ++i) {
    const IsotopeEntry& iso = isotopes[i];
    if (!std::isfinite(iso.mass) || !std::isfinite(iso.abundance)) {
      return fmt::format("the isotope {} has a mass or abundance that is not a finite number", iso.massNumber);
    }
    if (i > 0 && !(iso.mass > isotopes[i - 1].mass && iso.massNumber > isotopes[i - 1].massNumber)) {
      return fmt::format("the isotope {} does not follow the isotope {} in mass", iso.massNumber,
                         isotopes[i - 1].massNumber);
    }
    sum += iso.abundance;
  }
  // The negated comparison makes a NaN sum fail too. Percentages such as 75.76 and 24.24 sum to
  // 100 and are refused; 0.758 and 0.242 pass.
  if (!(std::fabs(sum - 1.0) <= kAbundanceSumTolerance)) {
    return fmt::format("its abundances sum to {:.6g}, not 1", sum);
  }
  return std::nullopt;
}

}  // namespace

ElementData ReadElementFile(const std::string& path, std::string_view section) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode keeps CR in each line; Trim strips it, so files with CRLF endings read the same.
  if (!in) throw Error(err::kFileNotFound, "File not found: " + path);
  ElementData data;
  bool in_section = false;
  bool section_seen = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    // Each header recomputes in_section, so a header with another name ends the section and a
    // repeated header reopens it; a header without ']' matches nothing.
    if (text.front() == '[') {
      const auto close = text.find(']');
      in_section = close != std::string::npos && EqualsIgnoreCase(Trim(text.substr(1, close - 1)), section);
      section_seen = section_seen || in_section;
      continue;
    }
    if (!in_section) continue;
    const auto eq = text.find('=');
    // Lines without '=' inside the section are skipped, not refused.
    if (eq == std::string::npos) continue;
    Element element{Trim(text.substr(0, eq)), {}};
    const std::string value = Trim(text.substr(eq + 1));
    const auto invalid = [&](const std::string& fault) {
      throw Error(10, "The element file entry " + element.symbol + " in " + path + " is not valid: " + fault + ".");
    };
    // Entries are counted from the separators before any parsing, so an overlong entry is refused
    // without being built: 12 semicolons mean 13 entries.
    if (const auto entries = static_cast<size_t>(std::count(value.begin(), value.end(), ';')) + 1;
        entries > kMaxIsotopesOfAnElement) {
      invalid(fmt::format("{} isotopes, more than the {} an element has", entries, kMaxIsotopesOfAnElement));
    }
    size_t start = 0;
    // The <= lets the field after the final ';' be parsed; a trailing ';' yields an empty field
    // that ParseIsotope refuses.
    while (start <= value.size()) {
      const auto end = std::min(value.find(';', start), value.size());
      IsotopeEntry entry;
      if (!ParseIsotope(value.substr(start, end - start), entry)) {
        throw Error(10, "The element file entry " + element.symbol + " in " + path + " is not valid.");
      }
      element.isotopes.push_back(entry);
      start = end + 1;
    }
    // This runs before Set, whose normalising and sorting would hide the faults.
    if (const auto fault = ElementFault(element)) invalid(*fault);
    data.Set(std::move(element));
  }
  // A section that exists but holds only skipped lines is refused in the same way as a missing
  // section.
  if (!section_seen || data.empty()) {
    throw Error(err::kInvalidCall,
                "The element file " + path + " has no element in section [" + std::string(section) + "].");
  }
  return data;
}

namespace {
// Guards the override and the cache fields below.
std::mutex host_mutex;
std::string install_folder_override;
std::shared_ptr<const ElementData> host_data;
std::string host_data_path;
}  // namespace

void SetInstallFolder(const std::string& folder) {
  std::lock_guard lock(host_mutex);
  install_folder_override = folder;
  host_data.reset();
}

std::string HostElementFilePath() {
  std::string folder;
  {
    std::lock_guard lock(host_mutex);
    folder = install_folder_override;
  }
  // The registry is read outside the lock, and only a string value counts; any other type or a
  // failed query falls through to the default.
  if (folder.empty() && HasSettingsService()) {
    // Where the host says it is installed, as the scripts read it too.
    RegistryValue value;
    if (CurrentSettingsService().QueryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Norvane\\Velmora\\Install",
                                            "AppLocation", value) == reg::kSuccess &&
        value.type == reg::kSz) {
      folder = value.text;
    }
  }
  if (folder.empty()) folder = VELMORA_CHEMISTRY_DEFAULT_INSTALL;
  return ResolvePath(folder + "/bin/Elementa.ini");
}

std::shared_ptr<const ElementData> HostElementData() {
  // The path is computed before locking because HostElementFilePath takes host_mutex itself, and
  // std::mutex is not recursive.
  const std::string path = HostElementFilePath();
  std::lock_guard lock(host_mutex);
  // The file is re-read whenever the resolved path changes; callers still holding the old
  // shared_ptr keep the old table, and a read that throws leaves the cache as it was.
  if (!host_data || host_data_path != path) {
    host_data = std::make_shared<const ElementData>(ReadElementFile(path, "Element Table"));
    host_data_path = path;
  }
  return host_data;
}

}  // namespace velmora::chemistry
