#pragma once
// The running host: components registered, a Ui installed, plug-ins loaded.
//
// One HostRuntime lives for the life of a front end (CLI command, session player,
// test). It registers every host area's components, installs the front end's Ui,
// loads the plug-in folder and offers the Script menu.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "velmora/framework/ui.h"
#include "velmora/framework/variant.h"
#include "velmora/host/app/plugin_loader.h"

namespace velmora::host {

class HostRuntime {
 public:
  struct Options {
    std::filesystem::path pluginFolder = PluginLoader::DefaultPluginFolder();
    std::shared_ptr<Ui> ui;  // the front end's; required
  };

  explicit HostRuntime(Options options);
  ~HostRuntime();
  HostRuntime(const HostRuntime&) = delete;
  HostRuntime& operator=(const HostRuntime&) = delete;

  PluginLoader& loader() noexcept { return loader_; }
  const std::vector<PluginError>& loadFailures() const noexcept { return failures_; }
  Ui& ui() const noexcept { return *ui_; }

  // Runs a script member as the Script menu does: `name` is a Script-menu name
  // ("NoiseGauge"), a library name ("StdDev") or a ProgID ("StdDev.ProcessClass");
  // the member defaults to ProcessActive. A new ProcessClass object serves the call.
  // Raises 429 for an unknown script and 438 for a member the script lacks; what the
  // member raises comes back as an Error, whatever C++ exception it was (7 out of
  // memory, 51 internal error naming the member). `args` are handed to the member as
  // the host passes automation arguments (a public class such as
  // "LossHunter.CAnProcessing" takes some).
  void RunScript(const std::string& name, const std::string& member = "ProcessActive",
                 std::vector<Variant> args = {});

  // Calls a batch or sample hook (BatchStart, SampleStart, SampleEnd, BatchEnd) of
  // every loaded script whose ProcessClass declares it, in the plug-ins' name order,
  // each with its own copy of `args`, as the host does while it acquires a batch.
  // A script that fails does not keep the others from being called: its error comes
  // back in the list, its description led by the script's name.
  std::vector<Error> CallHooks(const std::string& member, const std::vector<Variant>& args = {});

 private:
  std::shared_ptr<Ui> ui_;
  PluginLoader loader_;
  std::vector<PluginError> failures_;
};

}  // namespace velmora::host
