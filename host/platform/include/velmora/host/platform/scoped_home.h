#pragma once
// A private $VELMORA_HOME for a test: a new temporary folder, the settings stores
// installed on it; when the object goes away the folder is removed, the previous
// VELMORA_HOME restored and the settings stores uninstalled.

#include <string>

#include "velmora/host/platform/platform.h"

namespace velmora::host {

class ScopedVelmoraHome {
 public:
  explicit ScopedVelmoraHome(const PlatformOptions& options = {});
  ~ScopedVelmoraHome();
  ScopedVelmoraHome(const ScopedVelmoraHome&) = delete;
  ScopedVelmoraHome& operator=(const ScopedVelmoraHome&) = delete;

  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace velmora::host
