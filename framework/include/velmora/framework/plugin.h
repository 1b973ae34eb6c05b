#pragma once
// The plug-in entry point.
//
// Each deliverable exports exactly one C function, velmora_plugin_info(), that
// returns a plain, versioned description: its type library name and its creatable
// classes with their members in declared order. The host registers each class under
// "LibraryName.ClassName".

#include <cstdint>
#include <vector>

#include "velmora/framework/automation.h"

extern "C" {

#define VELMORA_PLUGIN_API_VERSION 1u

struct VelmoraClassInfo {
  const char* name;                    // "ProcessClass", "FoundMZ", ...
  const char* const* members;          // declared order
  uint32_t memberCount;
  velmora::Automation* (*create)();    // a new instance, owned by the caller
};

struct VelmoraPluginInfo {
  uint32_t apiVersion;                 // VELMORA_PLUGIN_API_VERSION
  const char* libraryName;             // "LossHunter", "StdDev", "Project1", ...
  const VelmoraClassInfo* classes;
  uint32_t classCount;
};

typedef const VelmoraPluginInfo* (*VelmoraPluginInfoFn)();
}

namespace velmora::plugin {

// Builds the static info of one creatable class from its member table.
template <class T>
VelmoraClassInfo DescribeClass(const char* className) {
  static const auto names = [] {
    std::vector<const char*> v;
    for (const auto& m : T::Members()) v.push_back(m.name);
    return v;
  }();
  return VelmoraClassInfo{className, names.data(), static_cast<uint32_t>(names.size()),
                          []() -> velmora::Automation* { return new T(); }};
}

}  // namespace velmora::plugin

// Exports the entry point of a deliverable:
//   VELMORA_PLUGIN("LossHunter", velmora::plugin::DescribeClass<ProcessClass>("ProcessClass"), ...)
#define VELMORA_PLUGIN(libraryName, ...)                                                   \
  extern "C" __attribute__((visibility("default"))) const VelmoraPluginInfo*               \
  velmora_plugin_info() {                                                                  \
    static const VelmoraClassInfo classes[] = {__VA_ARGS__};                               \
    static const VelmoraPluginInfo info{VELMORA_PLUGIN_API_VERSION, libraryName, classes,  \
                                        sizeof(classes) / sizeof(classes[0])};             \
    return &info;                                                                          \
  }
