#pragma once
// The session verbs that prepare acquisition data the way a user does on the command
// line before opening it in Explore:
//   import RUN -o DEST [--method NAME]   as `velmora import`
//   method new|show ...                   as `velmora method`

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::host {

// Appends every sample of `run` to the .vdat `destination`, recording the method name
// when given. Returns a line for the session log per sample.
std::vector<std::string> ImportIntoSession(const std::string& run, const std::filesystem::path& destination,
                                           const std::string& method);

// Runs `method WORDS...` and returns what the command tells the user.
std::string RunMethodVerb(const std::vector<std::string>& words);

}  // namespace velmora::host
