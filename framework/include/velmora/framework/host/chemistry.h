#pragma once
// Object model of the host's chemistry: the element table, isotope clusters and
// formula masses.
//
// Masses are neutral masses in Da (unified atomic mass units); abundances are
// fractions (0..1) in the element table and percent of the most intense peak in an
// isotope pattern. Formulas are element symbols with optional counts ("C6H12O6",
// "CHCl3"); groups in parentheses with a count ("Ca(OH)2") are accepted too.
// Failures raise velmora::Error:
//   53  the element file does not exist
//   10  "The formula is not valid." (empty, malformed, or an element the table lacks;
//       the description then names the element)
//   11  "The formula contains an invalid character."
//   5   an element file or section that holds no usable element

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/framework/object.h"

namespace velmora {

// One stable isotope of an element.
struct IsotopeEntry {
  int32_t massNumber = 0;
  double mass = 0.0;       // Da
  double abundance = 0.0;  // natural abundance, fraction of the element's atoms
};

// The elements and their isotopes, filled by ElementTableLoader. An empty table
// knows no element.
class ElementTable : public virtual Object {
 public:
  static constexpr const char* kComponentName = "ElementTable";
  virtual int32_t ElementCount() = 0;
  // Symbols in the order they were loaded.
  virtual std::vector<std::string> Symbols() = 0;
  // Case-sensitive ("Co" is cobalt, "CO" is not a symbol).
  virtual bool HasElement(const std::string& symbol) = 0;
  // The isotopes of an element by ascending mass; raises 10 for an unknown symbol.
  virtual std::vector<IsotopeEntry> Isotopes(const std::string& symbol) = 0;
  // Adds or replaces an element (abundances are normalised to a sum of 1).
  virtual void SetElement(const std::string& symbol, std::vector<IsotopeEntry> isotopes) = 0;
  virtual void Clear() = 0;
};

// Fills an ElementTable from a profile (INI) file: in the given section, one key per
// element symbol whose value lists its isotopes as "massNumber:mass:abundance"
// separated by ';' (for example `Cl=35:34.968852682:0.7576;37:36.965902602:0.2424`).
class ElementTableLoader : public virtual Object {
 public:
  static constexpr const char* kComponentName = "ElementTableLoader";
  // `path` goes through the host's path resolver ("C:\...\bin\Elementa.ini" works).
  // Replaces the table's contents. Raises 53 when the file is missing, 5 when the
  // section is absent or holds no element, 10 naming the key of a malformed entry.
  virtual void LoadFromProfile(const std::string& path, const std::string& section,
                               const Ref<ElementTable>& table) = 0;
};

// The result of IsotopeCalculator::CalculatePattern: peaks by ascending mass, so the
// monoisotopic (lightest) peak comes first. Peak i of the scripts' 1-based loop is
// element i - 1 of these vectors.
class IsotopePattern : public virtual Object {
 public:
  static constexpr const char* kComponentName = "IsotopePattern";
  virtual int32_t PeakCount() = 0;
  virtual std::vector<double> GetMasses() = 0;       // neutral masses, Da
  virtual std::vector<double> GetIntensities() = 0;  // see CalculatePattern
};

class IsotopeCalculator : public virtual Object {
 public:
  static constexpr const char* kComponentName = "IsotopeCalculator";
  // Until a table is given, the host's own table (bin/Elementa.ini of the install
  // folder) is used.
  virtual void SetElementTable(const Ref<ElementTable>& table) = 0;
  // The isotope cluster of a neutral molecule:
  // - isotopologues whose masses lie within `mergeWidth` Da of each other are merged
  //   into one peak at their abundance-weighted mean mass (fine structure that a
  //   spectrometer cannot resolve at that width);
  // - with `relativeIntensities` the most intense peak is 100 and the others percent
  //   of it; otherwise intensities are fractions of all molecules (sum <= 1);
  // - peaks below `minimumPercent` percent of the most intense peak are dropped;
  // - peaks come by ascending mass.
  // `pattern` is filled and `count` set to its peak count. Raises 10/11 for a bad
  // formula (see the head of this file).
  virtual void CalculatePattern(const std::string& formula, double mergeWidth,
                                bool relativeIntensities, double minimumPercent,
                                const Ref<IsotopePattern>& pattern, int32_t& count) = 0;
};

// Whether a text is a formula the host can compute (symbols of the host's element
// table, counts, parenthesised groups). Never raises for a bad formula.
class FormulaValidator : public virtual Object {
 public:
  static constexpr const char* kComponentName = "FormulaValidator";
  virtual bool IsValid(const std::string& formula) = 0;
  // The reason the last IsValid returned false ("Unknown element: Xx."); empty after
  // a valid formula.
  virtual std::string LastError() = 0;
};

// Masses of a formula from the host's element table:
//   monoisotopic mass  sum of the masses of each element's most abundant isotope
//   nominal mass       sum of the mass numbers of those isotopes
//   average mass       sum of the abundance-weighted mean isotope masses
class FormulaMassCalculator : public virtual Object {
 public:
  static constexpr const char* kComponentName = "FormulaMassCalculator";
  virtual void SetElementTable(const Ref<ElementTable>& table) = 0;
  // Raises 10/11 for a bad formula.
  virtual void CalculateMasses(const std::string& formula, double& monoisotopicMass,
                               double& averageMass, int32_t& nominalMass) = 0;
  virtual double MonoisotopicMass(const std::string& formula) = 0;
  virtual int32_t NominalMass(const std::string& formula) = 0;
  virtual double AverageMass(const std::string& formula) = 0;
};

}  // namespace velmora
