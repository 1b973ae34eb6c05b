#pragma once
// Shared helpers of the data area's tests.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmora::data::testing {

inline std::string DataPath(const std::string& name) { return std::string(VELMORA_DATA_DIR) + "/" + name; }

// A fresh folder under the build tree for one test.
inline std::filesystem::path ScratchDir(const std::string& name) {
  const auto dir = std::filesystem::path(VELMORA_BINARY_DIR) / "host_data_scratch" /
                   (name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace velmora::data::testing
