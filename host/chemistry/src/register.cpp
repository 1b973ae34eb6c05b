/*
 * Registers the element table, isotope and formula components by calling each group's registration
 * function, so each can be created by name.
 */
#include "velmora/host/chemistry/register.h"

namespace velmora::chemistry {
void RegisterElementTableComponents();
void RegisterIsotopeComponents();
void RegisterFormulaComponents();
}  // namespace velmora::chemistry

namespace velmora::host {

void RegisterChemistryComponents() {
  chemistry::RegisterElementTableComponents();
  chemistry::RegisterIsotopeComponents();
  chemistry::RegisterFormulaComponents();
}

}  // namespace velmora::host
