#pragma once
// Factories of the Explore area's service components (see register.h).

#include <memory>

#include "velmora/framework/host/explore.h"

namespace velmora::host {

std::shared_ptr<FastXicServer> NewFastXicServer();
std::shared_ptr<FastXicExtraction> NewFastXicExtraction();
std::shared_ptr<PercentProgress> NewPercentProgress();
std::shared_ptr<ProjectPaths> NewProjectPaths();

}  // namespace velmora::host

#include <functional>
#include <string>

namespace velmora::host {

// What the progress window shows, for the front end to draw or record.
struct ProgressEvent {
  enum class Kind { kShow, kUpdate, kClose } kind = Kind::kShow;
  std::string title;
  std::string message;
  double percent = 0.0;
};
// The front end's view of every progress window: called on each show, update and
// close; returning true on an update is the user's Cancel (the update then raises
// E_ABORT "Cancel"). Empty: nobody watches, nobody cancels.
using ProgressObserver = std::function<bool(const ProgressEvent&)>;
void SetProgressObserver(ProgressObserver observer);

}  // namespace velmora::host
