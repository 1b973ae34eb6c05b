#include "readers.h"
#include "velmora/framework/error.h"
namespace velmora::data {
std::shared_ptr<const DataFile> OpenVdat(const std::filesystem::path& path, const OpenOptions&) {
  throw BadData(path, ".vdat reading is not built yet");
}
}  // namespace velmora::data
