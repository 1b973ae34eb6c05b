/*
 * Gives a caller a private VELMORA_HOME for the object's lifetime. The constructor remembers any
 * earlier value, makes a fresh temporary folder, points the variable at it and registers the
 * platform components. The destructor clears the settings service, restores or unsets the
 * variable, and deletes the folder with everything in it.
 */
#include "velmora/host/platform/scoped_home.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "velmora/framework/error.h"

namespace velmora::host {

ScopedVelmoraHome::ScopedVelmoraHome(const PlatformOptions& options) {
  if (const char* previous = std::getenv("VELMORA_HOME")) {
    previous_ = previous;
    hadPrevious_ = true;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-home-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of `pattern` in place, so path_ is taken from it afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw Error::PathFileAccess(ErrorKind::kCannotWrite, "no temporary folder");
  path_ = pattern;
  ::setenv("VELMORA_HOME", path_.c_str(), 1);
  RegisterPlatformComponents(options);
}

ScopedVelmoraHome::~ScopedVelmoraHome() {
  SetSettingsService(nullptr);
  if (hadPrevious_) {
    ::setenv("VELMORA_HOME", previous_.c_str(), 1);
  } else {
    ::unsetenv("VELMORA_HOME");
  }
  std::error_code ignored;
  // Tests make files read-only; give the owner write access back so they go away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace velmora::host
