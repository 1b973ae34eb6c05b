#include "session_acquisition.h"

#include "velmora/framework/error.h"
#include "velmora/framework/write_rule.h"
#include "velmora/host/acquisition/import_method.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::host {

std::vector<std::string> ImportIntoSession(const std::string& run, const std::filesystem::path& destination,
                                           const std::string& method) {
  const auto method_name = acquisition::ImportMethodName(method);
  CheckWrite({destination.string(), FileKind::kDataFile, IfExists::kAppend, {run}});
  const auto source = data::OpenDataFile(run);
  // Every sample in one transaction, as `velmora import` does: all or none.
  std::vector<data::SampleCopy> copies(source->SampleCount());
  for (size_t s = 0; s < copies.size(); ++s) {
    copies[s].source = source.get();
    copies[s].sample = s;
    copies[s].acquisition_method = method_name;
  }
  const std::vector<size_t> indices = data::AppendSamples(copies, destination);
  std::vector<std::string> log;
  for (size_t s = 0; s < indices.size(); ++s) {
    log.push_back("imported sample " + std::to_string(s + 1) + " as sample " + std::to_string(indices[s] + 1) + " of " +
                  destination.string());
  }
  if (const auto missing = acquisition::MissingMethodWarning(method_name)) log.push_back("warning: " + *missing);
  return log;
}

}  // namespace velmora::host
