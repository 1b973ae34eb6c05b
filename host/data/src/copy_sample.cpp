#include "velmora/framework/error.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/write_rule.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {

size_t CopySample(const std::string& source_path, int32_t sample, const std::string& destination_path,
                  const TimeWindow& window, const ProgressFn& progress) {
  const auto source = OpenDataFile(source_path);
  const size_t index = SampleNumberToIndex(*source, sample);
  const std::filesystem::path destination = ResolvePath(destination_path);
  // The source is only read: a copy into the file it comes from would change it.
  CheckWrite({destination.string(), FileKind::kDataFile, IfExists::kAppend, {source->Path().string()}});
  return AppendSample(*source, index, destination, window, progress);
}

}  // namespace velmora::data
