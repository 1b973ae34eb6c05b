#pragma once
// The session verb that prepares acquisition data the way a user does on the command
// line before opening it in Explore:
//   import RUN -o DEST [--method NAME]   as `velmora import`
// (`method new|show ...` runs the command itself, acquisition/method_command.h.)

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::host {

// Appends every sample of `run` to the .vdat `destination`, recording the method name
// when given. Returns a line for the session log per sample.
std::vector<std::string> ImportIntoSession(const std::string& run, const std::filesystem::path& destination,
                                           const std::string& method);

}  // namespace velmora::host
