/*
 * Turns the text given to --method into a bare method file name and warns when that method's file
 * is absent. Both functions go through MethodPathForName, so the name recorded and the path
 * checked follow the same rule.
 */
#include "velmora/host/acquisition/import_method.h"

#include <filesystem>

#include "velmora/framework/error.h"
#include "velmora/host/acquisition/method_file.h"

namespace velmora::acquisition {

std::optional<std::string> ImportMethodName(const std::string& given) {
  if (given.empty()) return std::nullopt;
  // Any slash, backslash or colon is refused, so a drive-qualified name such as "C:x" counts as a
  // name with a folder.
  if (given.find_first_of("/\\:") != std::string::npos) {
    throw Error(err::kInvalidCall, "--method takes the name of a method of the project's method folder, "
                                   "without a folder: '" + given + "'");
  }
  // MethodPathForName places the name in the method folder and adds the extension; filename() then
  // keeps only the last part, so "DDA top5" becomes "DDA top5.vmth".
  return std::filesystem::path(MethodPathForName(given)).filename().string();
}

std::optional<std::string> MissingMethodWarning(const std::optional<std::string>& method_name) {
  if (!method_name) return std::nullopt;
  const std::string path = MethodPathForName(*method_name);
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as missing instead of
  // throwing.
  if (std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return "the method " + *method_name + " is not in the project's method folder (" + path +
         "); a script looking for it will not find it until it is there";
}

}  // namespace velmora::acquisition
