#include "velmora/host/platform/platform.h"

#include <cstdlib>
#include <filesystem>

#include "file_store.h"
#include "registry_store.h"
#include "velmora/framework/error.h"
#include "velmora/framework/paths.h"

#ifndef VELMORA_APP_LOCATION_DEFAULT
#define VELMORA_APP_LOCATION_DEFAULT ""
#endif

namespace velmora::host {

std::string DefaultAppLocation() {
  if (const char* location = std::getenv("VELMORA_APP_LOCATION"); location != nullptr && *location != '\0') {
    return location;
  }
  return VELMORA_APP_LOCATION_DEFAULT;
}

std::string ProjectFolderPath(const std::string& projectName, const std::string& sub) {
  std::string name = projectName;
  if (name.empty()) {
    const char* current = std::getenv("VELMORA_PROJECT");
    name = current && *current ? current : "Default";
  }
  std::filesystem::path folder = std::filesystem::path(VelmoraHome()) / "Projects" / name;
  if (!sub.empty()) folder /= sub;
  // A folder that cannot be made fails where a file is written into it, naming it.
  static_cast<void>(MakeFolders(folder.string()));
  return folder.string();
}

void PrepareVelmoraHome(const PlatformOptions& options) {
  const std::string home = VelmoraHome();
  if (!MakeFolders(home)) {
    throw Error::PathNotFound("the host's folder '" + home + "' cannot be created.", home);
  }
  // A fresh home has the current project's folders, as an installation does: the
  // first import into Projects/Default/Data finds its folder.
  for (const char* sub : {kDataSubfolder, kMethodSubfolder, kBatchSubfolder}) ProjectFolderPath({}, sub);
  const std::string app_location = options.appLocation.empty() ? DefaultAppLocation() : options.appLocation;
  const std::string acquisition =
      options.acquisitionLocation.empty() ? std::string("C:\\Velmora\\Acquisition\\") : options.acquisitionLocation;
  std::vector<RegistryStore::Seed> seeds = {
      {"SOFTWARE\\Norvane\\Velmora\\Install", "AppLocation", RegistryValue::String(app_location)},
      {"SOFTWARE\\Norvane\\Velmora\\Install", "Zorvan Acquistion", RegistryValue::String(acquisition)},
      {"SOFTWARE\\Norvane\\Velmora\\Halvion7200", "", {}},
  };
  try {
    const RegistryStore machine(MachineRegistryFile(), "HKEY_LOCAL_MACHINE");
    // A read-only machine store is an administrator's choice; it keeps what it holds.
    if (MayRewrite(machine.filePath())) machine.AddMissing(seeds);
  } catch (const Error&) {
    // A damaged store has been reported, with file and line; it is left as it is.
  }
  // The acquisition software this host stands in for is installed where its value
  // says, as its installer would have left it: scripts may create a folder inside it
  // (CeRampEditor's Preferences) but never the installation itself. A failure here
  // shows later, where a script needs the folder.
  static_cast<void>(MakeFolders(ResolvePath(acquisition)));
}

void RegisterPlatformComponents() { RegisterPlatformComponents(PlatformOptions{}); }

void RegisterPlatformComponents(const PlatformOptions& options) {
  PrepareVelmoraHome(options);
  SetSettingsService(MakePlatformSettingsService());
}

}  // namespace velmora::host
