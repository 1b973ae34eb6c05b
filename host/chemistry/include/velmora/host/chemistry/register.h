#pragma once

namespace velmora::host {

// Registers ElementTable, ElementTableLoader, IsotopeCalculator, IsotopePattern,
// FormulaValidator and FormulaMassCalculator in velmora::Components.
void RegisterChemistryComponents();

}  // namespace velmora::host
