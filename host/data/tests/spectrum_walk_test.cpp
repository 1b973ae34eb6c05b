// Walking some spectra of a sample in order (the fast XIC sweep reads one
// experiment this way): the walk must hand over exactly the spectra that reading
// them one at a time gives, from mzML and from .vdat, on one thread or several.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "test_support.h"
#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

using testing::DataPath;
using testing::ScratchDir;

// The run as mzML and as a .vdat copy, each opened on one and on two threads.
struct Run {
  std::string label;
  std::shared_ptr<const DataFile> file;
};
std::vector<Run> Runs() {
  const std::string mzml = DataPath("qexactive_dda_metabolomics.mzML");
  const auto vdat = ScratchDir("spectrum_walk") / "run.vdat";
  AppendSample(*DataFile::Open(mzml), 0, vdat);
  std::vector<Run> runs;
  for (unsigned threads : {1u, 2u}) {
    OpenOptions options;
    options.decode_threads = threads;
    runs.push_back({"mzML, threads " + std::to_string(threads), DataFile::Open(mzml, options)});
    runs.push_back({".vdat, threads " + std::to_string(threads), DataFile::Open(vdat, options)});
  }
  return runs;
}

TEST(SpectrumWalk, ListedScansComeInOrderAsReadOneAtATime) {
  for (const auto& [label, file] : Runs()) {
    SCOPED_TRACE(label);
    const Sample& sample = file->GetSample(0);
    // Every experiment of a data-dependent run: the survey scans, and the sparse,
    // irregular lists of the dependent ones.
    for (size_t e = 0; e < sample.Experiments().size(); ++e) {
      std::vector<size_t> scans;
      for (size_t c = 0; c < sample.CycleCount(); ++c) {
        if (auto scan = sample.ScanIndex(e, c)) scans.push_back(*scan);
      }
      std::vector<size_t> visited;
      size_t last_done = 0, last_total = 0;
      file->ForEachSpectrum(
          0, scans,
          [&](size_t scan, const Spectrum& spectrum) {
            visited.push_back(scan);
            const auto alone = file->ReadSpectrum(0, scan);
            ASSERT_EQ(spectrum, *alone) << "experiment " << e << ", scan " << scan;
          },
          [&](size_t done, size_t total) {
            last_done = done;
            last_total = total;
            return true;
          });
      EXPECT_EQ(visited, scans) << "experiment " << e;
      if (!scans.empty()) {
        EXPECT_EQ(last_done, scans.size());
        EXPECT_EQ(last_total, scans.size());
      }
    }
  }
}

TEST(SpectrumWalk, RefusesAListOutOfOrderOrRangeBeforeReading) {
  for (const auto& [label, file] : Runs()) {
    SCOPED_TRACE(label);
    const size_t count = file->GetSample(0).Scans().size();
    const std::vector<std::vector<size_t>> bad = {{3, 2}, {5, 5}, {0, count}, {count + 7}};
    for (const auto& scans : bad) {
      bool visited = false;
      try {
        file->ForEachSpectrum(0, scans, [&](size_t, const Spectrum&) { visited = true; });
        ADD_FAILURE() << "list accepted, first " << scans.front();
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::kSubscriptOutOfRange);
      }
      EXPECT_FALSE(visited);
    }
  }
}

TEST(SpectrumWalk, CancelStopsTheWalk) {
  for (const auto& [label, file] : Runs()) {
    SCOPED_TRACE(label);
    std::vector<size_t> scans(file->GetSample(0).Scans().size());
    for (size_t i = 0; i < scans.size(); ++i) scans[i] = i;
    size_t visited = 0;
    try {
      file->ForEachSpectrum(
          0, scans, [&](size_t, const Spectrum&) { ++visited; },
          [](size_t done, size_t) { return done < 10; });
      ADD_FAILURE() << "not cancelled";
    } catch (const Error& e) {
      EXPECT_TRUE(e.IsCancel());
    }
    EXPECT_EQ(visited, 10u);
  }
}

// Opens the small run and walks all its spectra, each on three threads, in a process
// that can start one more thread but not two; exits 0 when every spectrum came, 2 when
// the limit did not hold (the test would prove nothing), 3 when spectra were missing.
[[noreturn]] void WalkWithOneThreadToSpare() {
  // Every thread's stack reserves 1 GiB of address space, and the process may grow by
  // 1.5 GiB: one thread starts, the second finds no room.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, size_t{1} << 30);
  pthread_setattr_default_np(&attributes);
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{3} << 29);
  const rlimit address_space{limit, limit};
  if (::setrlimit(RLIMIT_AS, &address_space) != 0) std::_Exit(2);
  {
    std::jthread one([] {});
    bool refused = false;
    try {
      std::jthread two([] {});
    } catch (const std::system_error&) {
      refused = true;
    }
    if (!refused) std::_Exit(2);
  }
  OpenOptions options;
  options.decode_threads = 3;
  const auto file = DataFile::Open(DataPath("lcms_ms1_centroided.mzML"), options);
  std::vector<size_t> scans(file->GetSample(0).Scans().size());
  for (size_t i = 0; i < scans.size(); ++i) scans[i] = i;
  size_t visited = 0;
  file->ForEachSpectrum(0, scans, [&](size_t, const Spectrum&) { ++visited; });
  std::_Exit(visited == scans.size() && visited > 0 ? 0 : 3);
}

// A machine at its limit of threads or of address space: the reader and the walk carry
// on with the threads they got. A started thread left unjoined when the next could not
// start ended the process.
TEST(SpectrumWalkDeathTest, AThreadThatCannotStartLeavesTheWorkToThoseThatStarted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WalkWithOneThreadToSpare(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::data
