#include "velmora/host/app/host_runtime.h"

#include <algorithm>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/host/acquisition/register.h"
#include "velmora/host/chemistry/register.h"
#include "velmora/host/data/register.h"
#include "velmora/host/explore/register.h"
#include "velmora/host/explore/xic_burst.h"
#include "velmora/host/platform/platform.h"
#include "velmora/host/processing/register.h"

namespace velmora::host {

HostRuntime::HostRuntime(Options options) : ui_(std::move(options.ui)) {
  if (!ui_) throw Error::ObjectNotSet();
  SetCurrentUi(ui_);
  // A damaged settings store is told to the user through the front end, also when
  // it is found while the stores are prepared.
  SetStoreProblemListener([ui = ui_.get()](const std::string& message) { ui->Notice(message); });
  // Settings stores first: the other areas read their defaults from them.
  RegisterPlatformComponents();
  RegisterDataComponents();
  RegisterChemistryComponents();
  RegisterProcessingComponents();
  RegisterExploreComponents();
  RegisterAcquisitionComponents();
  loader_.LoadFolder(options.pluginFolder, failures_);
}

HostRuntime::~HostRuntime() {
  SetStoreProblemListener({});
  SetCurrentUi(nullptr);
}

void HostRuntime::RunScript(const std::string& name, const std::string& member, std::vector<Variant> args) {
  const LoadedPlugin* plugin = loader_.FindScript(name);
  if (plugin == nullptr) throw Error::CannotCreate();
  std::string progId = plugin->libraryName + ".ProcessClass";
  for (const auto& cls : plugin->classes) {
    if (EqualsIgnoreCase(cls.progId, name)) progId = cls.progId;
  }
  auto object = As<Automation>(CreateObject(progId));
  // A script that asks for many XICs of one experiment (a table of mass ranges) gets
  // them from one read of the file; what that read keeps is released on return.
  const XicBurstScope xic_burst;
  try {
    object->Invoke(member, Args(args));
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    // The framework's dispatch already turns these into Errors; a plug-in that
    // answers by name without it must not end the host either.
    throw ErrorFromException(e, member);
  } catch (...) {
    throw Error(err::kInternalError, "Internal error in " + member + ": unknown failure");
  }
}

std::vector<Error> HostRuntime::CallHooks(const std::string& member, const std::vector<Variant>& args) {
  std::vector<Error> failures;
  for (const auto& plugin : loader_.plugins()) {
    for (const auto& cls : plugin.classes) {
      if (!EqualsIgnoreCase(cls.name, "ProcessClass")) continue;
      const bool declared = std::any_of(cls.members.begin(), cls.members.end(),
                                        [&](const std::string& m) { return EqualsIgnoreCase(m, member); });
      if (!declared) continue;
      try {
        RunScript(cls.progId, member, args);
      } catch (const Error& e) {
        failures.emplace_back(e.number(), plugin.scriptName + " " + member + ": " + e.description());
      }
    }
  }
  return failures;
}

}  // namespace velmora::host
