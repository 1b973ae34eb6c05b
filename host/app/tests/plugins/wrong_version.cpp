// A plug-in built for another version of the plug-in API.
#include "velmora/framework/plugin.h"

extern "C" __attribute__((visibility("default"))) const VelmoraPluginInfo* velmora_plugin_info() {
  static const VelmoraPluginInfo info{VELMORA_PLUGIN_API_VERSION + 1, "Future", nullptr, 0};
  return &info;
}
