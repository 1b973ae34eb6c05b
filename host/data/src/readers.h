#pragma once
// The concrete readers behind DataFile::Open (internal to host/data).

#include <filesystem>
#include <memory>

#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"

namespace velmora::data {

std::shared_ptr<const DataFile> OpenMzml(const std::filesystem::path& path, const OpenOptions& options);
std::shared_ptr<const DataFile> OpenVdat(const std::filesystem::path& path, const OpenOptions& options);

// "damaged data" error naming the file and, when given, the spectrum.
Error BadData(const std::filesystem::path& path, const std::string& what);

}  // namespace velmora::data
