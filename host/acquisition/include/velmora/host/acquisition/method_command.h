#pragma once
// `velmora method new|show`: making and reading a method without writing JSON.
// The CLI and the session player's `method` verb both run it, so the two take the
// same words and say the same things.
//
//   method new NAME [--tolerance T] [--unit mmu|ppm] [--exclusion-window SECONDS]
//                   [--duration MINUTES] [--description TEXT] [--no-data-dependent]
//                   [--overwrite]
//   method show NAME
//
// NAME is a method of the current project's method folder ("DDA top5" is
// "<project>/Acquisition Methods/DDA top5.vmth") or a path with a folder.

#include <string>
#include <vector>

namespace velmora::acquisition {

// Runs the command whose words follow "method" and returns what it tells the user.
// Raises 5 for words it does not take (with the usage), 58 when `new` would replace
// an existing method without --overwrite, and what reading or writing a method raises.
std::string RunMethodCommand(const std::vector<std::string>& words);

// The usage text of the command.
std::string MethodCommandUsage();

}  // namespace velmora::acquisition
