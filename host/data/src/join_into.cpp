#include <fmt/format.h>

#include "velmora/framework/error.h"
#include "velmora/framework/write_rule.h"
#include "velmora/host/data/join.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {

JoinedInto JoinInto(const std::vector<std::string>& runs, const std::filesystem::path& destination,
                    const JoinOptions& options, const ProgressFn& progress) {
  // The host's one rule for writes: never into one of the runs (through a link too),
  // a read-only file or folder, or a file that is not a data file.
  CheckWrite({destination.string(), FileKind::kDataFile, IfExists::kAppend, runs});
  std::vector<std::shared_ptr<const DataFile>> files;
  for (const std::string& run : runs) files.push_back(OpenDataFile(run));
  const auto joined = JoinedRuns::Join(files, options);
  JoinedInto result;
  result.sample = AppendSample(*joined, 0, destination, {}, progress);
  const auto& sample = joined->GetSample(0);
  result.summary.push_back(fmt::format("{} runs -> {} sample {} ({} spectra, {:.3f} to {:.3f} min)", files.size(),
                                       destination.string(), result.sample + 1, sample.Scans().size(),
                                       sample.TimeSpan()->first_minutes, sample.TimeSpan()->last_minutes));
  for (size_t r = 0; r < files.size(); ++r) {
    const auto span = files[r]->GetSample(0).TimeSpan();
    result.summary.push_back(fmt::format("  injection {}: {} at {:.3f} to {:.3f} min", r + 1,
                                         files[r]->Path().filename().string(),
                                         span->first_minutes + joined->Offsets()[r],
                                         span->last_minutes + joined->Offsets()[r]));
  }
  return result;
}

}  // namespace velmora::data
