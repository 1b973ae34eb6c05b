#include <fmt/format.h>

#include "velmora/framework/error.h"
#include "velmora/host/data/join.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {

JoinedInto JoinInto(const std::vector<std::string>& runs, const std::filesystem::path& destination,
                    const JoinOptions& options, const ProgressFn& progress) {
  std::vector<std::shared_ptr<const DataFile>> files;
  for (const std::string& run : runs) files.push_back(OpenDataFile(run));
  // Appending a run to itself would read the file while it grows.
  for (const auto& file : files) {
    std::error_code ec;
    if (std::filesystem::equivalent(file->Path(), destination, ec)) {
      throw Error(kCannotWrite, "Cannot join " + file->Path().string() + " into itself; name another destination");
    }
  }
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
