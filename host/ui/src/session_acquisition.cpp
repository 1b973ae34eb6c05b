#include "session_acquisition.h"

#include "velmora/framework/error.h"
#include "velmora/host/acquisition/import_method.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::host {

std::vector<std::string> ImportIntoSession(const std::string& run, const std::filesystem::path& destination,
                                           const std::string& method) {
  const auto method_name = acquisition::ImportMethodName(method);
  const auto source = data::OpenDataFile(run);
  std::error_code ec;
  if (std::filesystem::equivalent(source->Path(), destination, ec)) {
    throw Error(data::kCannotWrite, "Cannot import " + source->Path().string() + " into itself");
  }
  std::vector<std::string> log;
  for (size_t s = 0; s < source->SampleCount(); ++s) {
    const size_t index = method_name ? data::AppendSampleWithMethod(*source, s, destination, *method_name)
                                     : data::AppendSample(*source, s, destination);
    log.push_back("imported sample " + std::to_string(s + 1) + " as sample " + std::to_string(index + 1) + " of " +
                  destination.string());
  }
  if (const auto missing = acquisition::MissingMethodWarning(method_name)) log.push_back("warning: " + *missing);
  return log;
}

}  // namespace velmora::host
