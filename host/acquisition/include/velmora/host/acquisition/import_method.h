#pragma once
// The acquisition method name a sample records when it is imported with
// `--method NAME`. A sample keeps the method's file name only; the method itself is
// looked up in the project's method folder when a script asks for it.

#include <optional>
#include <string>

namespace velmora::acquisition {

// Nothing for an empty text (the run's own method name is kept); otherwise the
// method's file name, ".vmth" added when missing. A name with a folder in it raises
// 5: the folder would be lost, and the method would never be found.
std::optional<std::string> ImportMethodName(const std::string& given);

// A warning for the user when the named method is not (yet) in the project's method
// folder: the import still records it, but a script would not find it now.
std::optional<std::string> MissingMethodWarning(const std::optional<std::string>& method_name);

}  // namespace velmora::acquisition
