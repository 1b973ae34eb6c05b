/*
 * Whole-file read and write as raw bytes, so tests can compare store files exactly and append
 * lines to them.
 */
#pragma once
// Small file helpers for the platform tests.

#include <fstream>
#include <iterator>
#include <string>

namespace velmora::host::testing {

// A file that cannot be opened reads as an empty string.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode writes "\r\n" unchanged and trunc replaces the old contents.
inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace velmora::host::testing
