// A plug-in that declares no classes.
#include "velmora/framework/plugin.h"

extern "C" __attribute__((visibility("default"))) const VelmoraPluginInfo* velmora_plugin_info() {
  static const VelmoraPluginInfo info{VELMORA_PLUGIN_API_VERSION, "Hollow", nullptr, 0};
  return &info;
}
