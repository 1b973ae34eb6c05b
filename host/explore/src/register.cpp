/*
 * Registers a factory with Components for each explore component name. Some names share one
 * factory: pane data and chromatogram data both build a ChromatogramObject, and both spectrum
 * names build a SpectrumObject. It then creates a Workspace and records it as the running host
 * application, which is where RunningWorkspace looks it up.
 */
#include "velmora/host/explore/register.h"

#include "velmora/framework/components.h"
#include "velmora/host/explore/components.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/workspace.h"

namespace velmora::host {

std::shared_ptr<Workspace> StartNewWorkspace() {
  auto workspace = Workspace::Create();
  // Records the workspace under the host application name; RunningWorkspace throws CannotCreate
  // until this has run.
  Components::SetRunning(HostApplication::kComponentName, Ref<Object>(workspace));
  return workspace;
}

void RegisterExploreComponents() {
  // Each lambda is registered under two names, so both names create the same object type.
  auto chromatogram = []() -> std::shared_ptr<Object> { return std::make_shared<ChromatogramObject>(); };
  auto spectrum = []() -> std::shared_ptr<Object> { return std::make_shared<SpectrumObject>(); };
  Components::Register(SpectrumData::kComponentName,
                       []() -> std::shared_ptr<Object> { return std::make_shared<PointListObject>(); });
  Components::Register(PaneData::kComponentName, chromatogram);
  Components::Register(ChromatogramData::kComponentName, chromatogram);
  Components::Register(MassSpectrum::kComponentName, spectrum);
  Components::Register(SpectrumKind::kComponentName, spectrum);
  Components::Register(GraphWindow::kComponentName,
                       []() -> std::shared_ptr<Object> { return Graph::Create(); });
  Components::Register(FastXicServer::kComponentName,
                       []() -> std::shared_ptr<Object> { return NewFastXicServer(); });
  Components::Register(FastXicExtraction::kComponentName,
                       []() -> std::shared_ptr<Object> { return NewFastXicExtraction(); });
  Components::Register(PercentProgress::kComponentName,
                       []() -> std::shared_ptr<Object> { return NewPercentProgress(); });
  Components::Register(ProjectPaths::kComponentName,
                       []() -> std::shared_ptr<Object> { return NewProjectPaths(); });
  // Runs after every factory is registered, so the workspace starts with all components available.
  StartNewWorkspace();
}

}  // namespace velmora::host
