#pragma once
// Elemental formulas: parsing into a composition.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/host/chemistry/element_data.h"

namespace velmora::chemistry {

struct FormulaTerm {
  std::string symbol;
  int64_t count = 0;
  bool operator==(const FormulaTerm&) const = default;
};

// Distinct elements in order of first appearance, counts summed ("C2H5OH" gives
// C 2, H 6, O 1). Symbols are an upper-case letter and the lower-case letters after
// it; a count follows a symbol or a closing parenthesis. Raises
//   11 "The formula contains an invalid character." for anything but letters,
//      digits and parentheses,
//   10 "The formula is not valid." for an empty or malformed formula, and
//      "The formula is not valid: unknown element Xx." for a symbol the table lacks.
std::vector<FormulaTerm> ParseFormula(std::string_view formula, const ElementData& elements);

struct FormulaMasses {
  double monoisotopic = 0.0;  // Da, most abundant isotope of each element
  double average = 0.0;       // Da
  int64_t nominal = 0;        // mass numbers of those isotopes
};

FormulaMasses ComputeFormulaMasses(const std::vector<FormulaTerm>& composition,
                                   const ElementData& elements);

}  // namespace velmora::chemistry
