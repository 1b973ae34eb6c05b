#pragma once
// The host's substitutes for the operating system's settings stores.
//
// Everything lives under $VELMORA_HOME (~/.velmora when unset):
//   machine.reg  the machine-wide registry (HKEY_LOCAL_MACHINE, and HKEY_CLASSES_ROOT
//                as HKEY_LOCAL_MACHINE\SOFTWARE\Classes), REGEDIT4 text;
//   user.reg     the per-user registry (HKEY_CURRENT_USER), which also holds the
//                per-user application settings under
//                HKEY_CURRENT_USER\Software\Velmora\Application Settings\<app>\<section>;
//   drive_x/     the emulated drives of the system's paths (see paths.h);
//   Projects/<name>/  a project's folders: Data, Acquisition Methods, Batch.
// Whether the machine-wide registry may be written is decided by machine.reg's own
// permission bits: make it read-only and every machine write is refused.

#include <functional>
#include <memory>
#include <string>

#include "velmora/framework/settings_service.h"

namespace velmora::host {

struct PlatformOptions {
  // The installed host files ("AppLocation" of SOFTWARE\Norvane\Velmora\Install;
  // the chemistry reads bin\Elementa.ini below it). Empty: $VELMORA_APP_LOCATION, or
  // the folder this build was configured with.
  std::string appLocation;
  // The acquisition software's folder ("Zorvan Acquistion" of the same key, with its
  // final '\'). Empty: C:\Velmora\Acquisition\, an emulated folder under the home.
  std::string acquisitionLocation;
};

// $VELMORA_APP_LOCATION, or the folder this build was configured with.
std::string DefaultAppLocation();

// The standard folders of a project.
inline constexpr const char* kDataSubfolder = "Data";
inline constexpr const char* kMethodSubfolder = "Acquisition Methods";
inline constexpr const char* kBatchSubfolder = "Batch";

// The folder `sub` (one of the three above; empty: the project's own folder) of
// the project `projectName` under $VELMORA_HOME/Projects/; an empty name is the current
// project, $VELMORA_PROJECT or "Default". The folder is made when missing, so a file
// dialog, a listing or a write that starts there finds a folder.
std::string ProjectFolderPath(const std::string& projectName, const std::string& sub);

// Creates $VELMORA_HOME with the current project's standard folders and adds the machine keys and values the scripts read that
// are not stored yet (never replacing a stored one): the install key
// SOFTWARE\Norvane\Velmora\Install with "AppLocation" and "Zorvan Acquistion", and the
// instrument key SOFTWARE\Norvane\Velmora\Halvion7200 without values (its switches read
// as off until written; the switch routines never create keys). A read-only or
// damaged machine.reg is left alone; a damaged one is reported (see below).
void PrepareVelmoraHome(const PlatformOptions& options = {});

// The stores, as installed by RegisterPlatformComponents. Paths follow VELMORA_HOME
// at each call.
std::shared_ptr<SettingsService> MakePlatformSettingsService();

std::string MachineRegistryFile();
std::string UserRegistryFile();

// A damaged (or unreadable) machine.reg or user.reg must not stop the scripts, nor be
// overwritten: its settings read as their defaults and every change to it is refused
// with an Error naming the file and the line. The user learns of it once per problem
// in this process: the message goes to stderr and to this listener, which the front
// end installs (the session player writes it into the transcript). An empty listener
// removes it.
using StoreProblemListener = std::function<void(const std::string& message)>;
void SetStoreProblemListener(StoreProblemListener listener);

// Prepares $VELMORA_HOME and installs the settings stores (SetSettingsService).
void RegisterPlatformComponents();
void RegisterPlatformComponents(const PlatformOptions& options);

}  // namespace velmora::host

namespace velmora {
using host::RegisterPlatformComponents;
}  // namespace velmora
