/*
 * Registers the centroid and then the peak component factories.
 */
#include "velmora/host/processing/register.h"

namespace velmora::processing {
void RegisterCentroidComponents();
void RegisterPeakComponents();
}  // namespace velmora::processing

namespace velmora::host {

void RegisterProcessingComponents() {
  processing::RegisterCentroidComponents();
  processing::RegisterPeakComponents();
}

}  // namespace velmora::host
