// A .vdat that was damaged, interrupted or protected: the reader names the file and
// the spectrum and never allocates what a damaged count asks for; an interrupted
// write is rolled back on the next open; a read-only file is not written; a full
// disk leaves the file as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.h"
#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

using testing::DataPath;
using testing::PythonSqlite;
using testing::ScratchDir;
using testing::Slurp;

std::filesystem::path SmallStore(const std::string& name) {
  const auto path = ScratchDir(name) / "run.vdat";
  AppendSample(*DataFile::Open(DataPath("lcms_ms1_centroided.mzML")), 0, path);
  return path;
}

// The error a call raises; fails the test when it raises nothing.
Error ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return Error(0, "");
}

TEST(VdatDamage, StoredValuesThatCannotBeTrueAreRefusedWithFileAndSpectrum) {
  struct Case {
    const char* statement;
    bool fails_at_open;      // else when the spectrum is read
    const char* says;
  };
  const Case cases[] = {
      {"UPDATE scans SET point_count = 100000000 WHERE scan_index = 5", false, "does not fit its"},
      {"UPDATE scans SET point_count = 4294967296 WHERE scan_index = 5", false, "does not fit its"},
      {"UPDATE scans SET point_count = -1 WHERE scan_index = 5", true, "point_count holds \"-1\""},
      {"UPDATE scans SET time_minutes = 'soon' WHERE scan_index = 5", true, "time_minutes is not a number"},
      {"UPDATE scans SET ms_level = 0 WHERE scan_index = 5", true, "ms_level holds \"0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const auto path = SmallStore("vdat_values");
    PythonSqlite(path, "c.execute(argument)", c.statement);
    const Error e = ErrorOf([&] {
      const auto file = DataFile::Open(path);
      file->ReadSpectrum(0, 5);
    });
    EXPECT_EQ(e.number(), kBadData);
    EXPECT_NE(e.description().find(path.string()), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("sample 1, spectrum 5"), std::string::npos) << e.description();
    EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
    if (!c.fails_at_open) {
      EXPECT_NO_THROW(DataFile::Open(path)->ReadSpectrum(0, 4));
    }
  }
}

// Runs `work` in a child process and kills it with SIGKILL in the middle of its write:
// at the first progress report at which `ready` holds, the child stops itself and the
// parent kills it. Stopping at a report rather than polling from outside makes the kill
// land on a loaded machine too, where a write can start and finish between two polls.
// True when the kill landed before the child finished on its own.
bool KillWhen(const std::function<void(const ProgressFn&)>& work, const ProgressFn& ready) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      work([&](size_t done, size_t total) {
        if (ready(done, total)) ::raise(SIGSTOP);
        return true;
      });
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, WUNTRACED);
  if (!WIFSTOPPED(status)) return false;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(VdatDamage, AWriteKilledHalfWayIsRolledBackOnTheNextOpen) {
  const auto source = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto path = SmallStore("vdat_kill");
    const std::string before = Slurp(path);
    const auto journal = std::filesystem::path(path.string() + "-journal");
    const bool killed = KillWhen([&](const ProgressFn& progress) { AppendSample(*source, 0, path, {}, progress); }, [&](size_t, size_t) {
      std::error_code ec;
      return std::filesystem::exists(journal, ec) && std::filesystem::file_size(journal, ec) > 0;
    });
    ASSERT_TRUE(killed) << "the import ended before its journal was seen";
    ASSERT_TRUE(std::filesystem::exists(journal));
    // The read-only open finishes the rollback: the file holds what it held before.
    const auto file = DataFile::Open(path);
    ASSERT_EQ(file->SampleCount(), 1u);
    EXPECT_EQ(file->GetSample(0).Scans().size(), 112u);
    EXPECT_NO_THROW(file->ReadSpectrum(0, 111));
    EXPECT_EQ(Slurp(path), before);
    // And the next import goes through.
    EXPECT_EQ(AppendSample(*source, 0, path), 1u);
  }
}

TEST(VdatDamage, AFirstImportKilledHalfWayLeavesNoFileUnderTheName) {
  const auto dir = ScratchDir("vdat_first_kill");
  const auto path = dir / "new.vdat";
  const auto source = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  // Killed half-way through the spectra, with the file under its temporary name open.
  const auto ready = [&](size_t done, size_t total) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      if (entry.path() != path && entry.is_regular_file(ec)) return 2 * done >= total;
    }
    return false;
  };
  const bool killed =
      KillWhen([&](const ProgressFn& progress) { AppendSample(*source, 0, path, {}, progress); }, ready);
  ASSERT_TRUE(killed);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The next import creates the file whole and clears what the killed one left.
  EXPECT_EQ(AppendSample(*source, 0, path), 0u);
  EXPECT_EQ(DataFile::Open(path)->GetSample(0).Scans().size(), 425u);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(VdatDamage, AFullDiskLeavesTheFileAsItWas) {
  const auto path = SmallStore("vdat_full");
  const std::string before = Slurp(path);
  const auto source = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  const pid_t child = ::fork();
  if (child == 0) {
    // The file may not grow past what it holds now plus a little: a disk that fills
    // up during the copy.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = static_cast<rlim_t>(before.size() + 64 * 1024);
    const rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
    try {
      AppendSample(*source, 0, path);
    } catch (const Error& e) {
      ::_exit(e.number() == kCannotWrite ? 3 : 4);
    } catch (...) {
      ::_exit(5);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the copy must fail with a write error";
  const auto file = DataFile::Open(path);
  EXPECT_EQ(file->SampleCount(), 1u);
  EXPECT_EQ(Slurp(path), before);
}

TEST(VdatDamage, AReadOnlyFileIsNotWrittenEvenByRoot) {
  const auto path = SmallStore("vdat_readonly");
  ::chmod(path.c_str(), 0444);
  const std::string before = Slurp(path);
  const Error e = ErrorOf([&] { AppendSample(*DataFile::Open(DataPath("ms1_profile_spectra.mzML")), 0, path); });
  EXPECT_EQ(e.number(), kCannotWrite);
  EXPECT_NE(e.description().find("read-only"), std::string::npos) << e.description();
  EXPECT_EQ(Slurp(path), before);
  ::chmod(path.c_str(), 0644);
}

// Damage in a stored sample is refused where it is met: by the reader when the file is
// read (as `velmora info` reads it), and by a copy of the sample (copy-sample,
// SampleSplitter's Transfer, an import from a .vdat), which names the source and its
// spectra and leaves the destination as it was, rather than pass on arrays that the
// destination's readers would then refuse.
TEST(VdatDamage, DamagedSamplesAreRefusedByTheReaderAndByACopy) {
  struct Case {
    const char* name;
    const char* damage;     // Python on the source's connection `c`
    const char* read_says;  // nullptr: the sample reads
    const char* copy_says;
  };
  const Case cases[] = {
      {"corrupt blob",
       "b = bytearray(c.execute('SELECT mz FROM scan_arrays WHERE scan_index = 5').fetchone()[0])\n"
       "b[2:] = bytes(len(b) - 2)\n"
       "c.execute('UPDATE scan_arrays SET mz = ? WHERE scan_index = 5', (bytes(b),))",
       "sample 1, spectrum 5: corrupt zlib data", "sample 1, spectrum 5, m/z array: corrupt zlib data"},
      {"point count one too many", "c.execute('UPDATE scans SET point_count = point_count + 1 WHERE scan_index = 5')",
       "sample 1, spectrum 5: it holds 17 values where the stored point count says 18",
       "sample 1, spectrum 5, m/z array: it holds 17 values where the stored point count says 18; the sample was not "
       "copied"},
      {"point count one too few", "c.execute('UPDATE scans SET point_count = point_count - 1 WHERE scan_index = 5')",
       "sample 1, spectrum 5: zlib data expands beyond the declared array length",
       "sample 1, spectrum 5, m/z array: zlib data expands beyond the declared array length"},
      {"several spectra",
       "c.execute('UPDATE scans SET point_count = point_count + 1 WHERE scan_index BETWEEN 5 AND 12')",
       "sample 1, spectrum 5: it holds 17 values where the stored point count says 18",
       "sample 1: 8 spectra cannot be read (spectrum 5, m/z array: it holds 17 values where the stored point count "
       "says 18; spectrum 6, "},
      {"a bomb",
       "import zlib\n"
       "n = 1 << 24\n"
       "c.execute('UPDATE scans SET point_count = ? WHERE scan_index = 5', (n,))\n"
       "c.execute('UPDATE scan_arrays SET mz = ?, intensity = ? WHERE scan_index = 5',"
       " (zlib.compress(bytes(8 * n), 9), zlib.compress(bytes(4 * n), 9)))",
       "sample 1, spectrum 5: the stored point count 16777216 is more than the 8388608 an array may hold",
       "sample 1, spectrum 5, m/z array: the stored point count 16777216 is more than the 8388608"},
      {"arrays missing", "c.execute('DELETE FROM scan_arrays WHERE scan_index = 5')", "sample 1, spectrum 5 is missing",
       "sample 1: 1 of its 112 spectra has no stored arrays"},
      {"spectra missing from the list", "c.execute('DELETE FROM scans WHERE scan_index >= 100')", nullptr,
       "sample 1: it holds the arrays of 12 spectra that its list of 100 spectra lacks"},
      {"scan time out of bounds", "c.execute('UPDATE scans SET time_minutes = 1e308 WHERE scan_index = 5')",
       "sample 1, spectrum 5: the scan time 1e+308 min lies beyond any run",
       "sample 1, spectrum 5: the scan time 1e+308 min lies beyond any run"},
      {"infinite base peak m/z", "c.execute('UPDATE scans SET base_peak_mz = -9e999 WHERE scan_index = 5')",
       "sample 1, spectrum 5: the base peak m/z is minus infinity",
       "sample 1, spectrum 5: the base peak m/z is minus infinity"},
      {"no arrays table", "c.execute('DROP TABLE scan_arrays')", "its table \"scan_arrays\" is missing",
       "its table \"scan_arrays\" is missing"},
      {"no chromatograms table", "c.execute('DROP TABLE chromatograms')", "its table \"chromatograms\" is missing",
       "its table \"chromatograms\" is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = SmallStore("vdat_copy_damage");
    PythonSqlite(source, c.damage);
    const std::string cannot_read = "Cannot read " + source.string() + ": ";

    // Read as `velmora info` reads it: every spectrum.
    const auto read = [&] {
      const auto file = DataFile::Open(source);
      for (size_t i = 0; i < file->GetSample(0).Scans().size(); ++i) file->ReadSpectrum(0, i);
    };
    if (c.read_says == nullptr) {
      EXPECT_NO_THROW(read());
    } else {
      const Error e = ErrorOf(read);
      EXPECT_EQ(e.number(), kBadData);
      EXPECT_EQ(e.description().rfind(cannot_read, 0), 0u) << e.description();
      EXPECT_NE(e.description().find(c.read_says), std::string::npos) << e.description();
    }

    // Copied into a file that holds a sample already, and into a new file.
    const auto existing = source.parent_path() / "existing.vdat";
    AppendSample(*DataFile::Open(DataPath("lcms_ms1_centroided.mzML")), 0, existing);
    const std::string before = Slurp(existing);
    const auto fresh = source.parent_path() / "fresh.vdat";
    for (const auto& destination : {existing, fresh}) {
      SCOPED_TRACE(destination.filename().string());
      const Error e = ErrorOf([&] { CopySample(source.string(), 1, destination.string()); });
      EXPECT_EQ(e.number(), kBadData);
      EXPECT_EQ(e.description().rfind(cannot_read, 0), 0u) << e.description();
      EXPECT_NE(e.description().find(c.copy_says), std::string::npos) << e.description();
    }
    EXPECT_TRUE(Slurp(existing) == before) << "the destination changed";
    EXPECT_FALSE(std::filesystem::exists(fresh));
  }
}

// What a file named .vdat that is no data file is told.
TEST(VdatDamage, AFileNamedVdatThatIsNoDataFileIsToldAsSuch) {
  const auto dir = ScratchDir("vdat_junk");
  struct Case {
    const char* content;
    const char* says;
  };
  const Case cases[] = {
      {"", "the file is empty"},
      {"Sample list, exported\r\n1\tBlank\r\n", "not a Velmora data file"},
      {"\x89PNG\r\n\x1a\n", "not a Velmora data file"},
      {"SQLite format 2\0", "not a Velmora data file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const auto path = dir / "run.VDAT";
    std::ofstream(path, std::ios::binary) << c.content;
    const Error e = ErrorOf([&] { DataFile::Open(path); });
    EXPECT_EQ(e.number(), kBadData);
    EXPECT_EQ(e.description(), "Cannot read " + path.string() + ": " + c.says +
                                   (std::string_view(c.says) == "the file is empty"
                                        ? ""
                                        : " (it does not begin as one; it is damaged or another kind of file)"));
  }
  // The content decides: an mzML run named .vdat still opens as the run it is.
  std::filesystem::copy_file(DataPath("lcms_ms1_centroided.mzML"), dir / "renamed.vdat");
  EXPECT_EQ(DataFile::Open(dir / "renamed.vdat")->Format(), FileFormat::kMzml);
}

// A trace longer than the readers take (only a join of many long runs or an attached
// trace can make one) is refused when it would be written, so that no command writes
// a file it cannot read back; at the limit it is written and read back whole.
TEST(VdatDamage, ATraceLongerThanTheReadersTakeIsNotWritten) {
  const auto dir = ScratchDir("vdat_long_trace");
  const auto run = DataFile::Open(DataPath("lcms_ms1_centroided.mzML"));
  for (const size_t points : {size_t{1} << 23, (size_t{1} << 23) + 1}) {
    SCOPED_TRACE(points);
    AdcChannel trace;
    trace.name = "pressure";
    trace.time_minutes.resize(points);
    trace.value.assign(points, 250.0);
    for (size_t i = 0; i < points; ++i) trace.time_minutes[i] = static_cast<double>(i) / 6000.0;
    const auto path = dir / ("run_" + std::to_string(points) + ".vdat");
    if (points == size_t{1} << 23) {
      AppendSample(*run, 0, path, {}, {}, std::span<const AdcChannel>(&trace, 1));
      const auto file = DataFile::Open(path);
      const auto& channels = file->GetSample(0).AdcChannels();
      ASSERT_EQ(channels.size(), 1u);
      EXPECT_EQ(channels[0].time_minutes.size(), points);
      EXPECT_EQ(channels[0].time_minutes.back(), trace.time_minutes.back());
    } else {
      const Error e = ErrorOf([&] { AppendSample(*run, 0, path, {}, {}, std::span<const AdcChannel>(&trace, 1)); });
      EXPECT_EQ(e.number(), kCannotWrite);
      EXPECT_EQ(e.description(), "Cannot write " + path.string() +
                                     ": the detector trace pressure holds 8388609 points, more than the 8388608 a "
                                     "data file keeps in one trace");
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

}  // namespace
}  // namespace velmora::data
