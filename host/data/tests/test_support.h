#pragma once
// Shared helpers of the data area's tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmora::data::testing {

inline std::string DataPath(const std::string& name) { return std::string(VELMORA_DATA_DIR) + "/" + name; }

// Every run of the bundled data, for tests that go over them all.
inline constexpr const char* kBundledRuns[] = {
    "qexactive_dda_metabolomics.mzML",
    "qexactive_dda_metabolomics.zlib.mzML",
    "qexactive_dda_metabolomics.numpress_zlib.mzML",
    "lcms_ms1_centroided.mzML",
    "ms1_profile_spectra.mzML",
    "ms1_profile_spectra.openms_picked.mzML",
    "uv_280nm_absorbance.mzML",
};

// A test's name for a run of a parameterised test: the file name without ".mzML",
// dots made underscores.
inline std::string RunTestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  name = name.substr(0, name.rfind('.'));
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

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

// Runs Python code on a SQLite file with the system's Python, so that a test reads or
// damages a file without the reader's own SQLite code path: `c` is the connection and
// `argument` the text given (code and text reach Python through files, so nothing in
// them needs quoting for the shell). What the code prints, without its last newline;
// the test fails when the code fails.
inline std::string PythonSqlite(const std::filesystem::path& file, const std::string& code,
                                const std::string& argument = {}) {
  const auto dir = file.parent_path();
  std::ofstream(dir / "python_sqlite.py")
      << "import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\nargument = open(sys.argv[2]).read()\n" << code
      << "\nc.commit()\n";
  std::ofstream(dir / "python_sqlite.arg") << argument;
  const std::string cmd = "/usr/bin/python3 '" + (dir / "python_sqlite.py").string() + "' '" + file.string() + "' '" +
                          (dir / "python_sqlite.arg").string() + "' > '" + (dir / "python_sqlite.out").string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << code;
  std::string text = Slurp(dir / "python_sqlite.out");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace velmora::data::testing
