#pragma once
// Registers the data area's components (DataFileAccess, DependentScanInfo,
// IExtractVdatFile) in velmora::Components. Called once by the host's boot.

namespace velmora::data {
void RegisterDataComponents();
}  // namespace velmora::data

namespace velmora {
using data::RegisterDataComponents;
}  // namespace velmora
