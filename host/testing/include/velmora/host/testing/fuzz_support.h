#pragma once
// Helpers of the fuzz targets (velmora_add_fuzz_target): readers that only take a
// path get each input as a file in a scratch folder of their own.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace velmora::testing {

// A scratch folder for this process, removed when it exits. One per process, as
// libFuzzer runs one input at a time in it.
inline const std::filesystem::path& FuzzScratchDir() {
  static const std::filesystem::path dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    static const std::filesystem::path made = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return made;
  }();
  return dir;
}

// Writes the input to `name` in the scratch folder, replacing the last one; returns
// its path.
inline std::filesystem::path WriteFuzzInput(std::string_view name, const uint8_t* data, size_t size) {
  const std::filesystem::path path = FuzzScratchDir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::abort();  // the scratch folder itself failed: no input can be judged
  return path;
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace velmora::testing
