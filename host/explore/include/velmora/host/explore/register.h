#pragma once
// Registers the Explore area's components with velmora::Components:
//   "SpectrumData" (a point list), "PaneData" and "ChromatogramData" (a chromatogram),
//   "MassSpectrum" and "SpectrumKind" (a spectrum), "GraphWindow" (a graph not shown),
//   "Velmora.FastXIC", "Velmora.FastXICExtraction", "PercentProgress", "ProjectPaths",
// and makes a new, empty Workspace the running "Velmora.Application".

#include <memory>

namespace velmora::host {

class Workspace;

void RegisterExploreComponents();

// Replaces the running application with a new, empty workspace and returns it.
std::shared_ptr<Workspace> StartNewWorkspace();

}  // namespace velmora::host

namespace velmora {
using host::RegisterExploreComponents;
}  // namespace velmora
