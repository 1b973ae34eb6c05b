// Damaged mzML files: each gets a verdict (reject, warn, accept), within bounded
// memory and time. The corpus is built from a real run by the shared tools at test
// time; each file is read in a child process so that a runaway allocation or a
// hang shows up as this file's failure, with the child's peak memory measured.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "test_support.h"
#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/testing/child_process.h"

namespace velmora::data {
namespace {

enum class Verdict { kReject, kWarn, kAccept };

struct Case {
  const char* file;
  Verdict verdict;
  // Reject: text the error must contain (besides the file's path).
  const char* must_say = "";
};

const Case kCases[] = {
    {"m01_truncated_half.mzML", Verdict::kWarn},
    {"m02_truncated_in_base64.mzML", Verdict::kReject, "holds no spectra"},
    {"m03_empty.mzML", Verdict::kReject, "empty"},
    {"m04_garbage.mzML", Verdict::kReject, "not an mzML file"},
    {"m05_not_closed_plain.mzML", Verdict::kWarn},
    {"m06_indexListOffset_off.mzML", Verdict::kWarn},
    {"m07_first_offset_off.mzML", Verdict::kWarn},
    {"m08_indexListOffset_huge.mzML", Verdict::kWarn},
    {"m09_no_index_plain.mzML", Verdict::kAccept},
    {"m10_bad_base64_char.mzML", Verdict::kReject, "spectrum 0 (controllerType=0 controllerNumber=1 scan=621), m/z array: invalid base64 character '!'"},
    {"m11_base64_len_not_mult4.mzML", Verdict::kReject, "spectrum 0 (controllerType=0 controllerNumber=1 scan=621), m/z array: base64 length"},
    {"m12_arraylength_too_big.mzML", Verdict::kReject, "spectrum 0 (controllerType=0 controllerNumber=1 scan=621), m/z array: holds 202 values but declares 252"},
    {"m13_arraylength_4G.mzML", Verdict::kReject, "declares 4294967295"},
    {"m14_zlib_corrupt.mzML", Verdict::kReject, "spectrum 0 (controllerType=0 controllerNumber=1 scan=621), m/z array: corrupt zlib data"},
    {"m15_zlib_bomb_256MiB.mzML", Verdict::kReject, "expands beyond the declared array length"},
    {"m16_numpress_short.mzML", Verdict::kReject, "numpress"},
    {"m17_nan_inf_neg_intensity.mzML", Verdict::kWarn},
    {"m18_unsorted_mz.mzML", Verdict::kWarn},
    {"m19_empty_spectrum.mzML", Verdict::kAccept},
    {"m20_decimal_comma.mzML", Verdict::kWarn},
    {"m21_missing_precursor.mzML", Verdict::kWarn},
    {"m22_mixed_polarity.mzML", Verdict::kAccept},
    {"m23_crlf_indexed.mzML", Verdict::kWarn},
    {"m24_crlf_plain.mzML", Verdict::kAccept},
    {"m25_bom_indexed.mzML", Verdict::kWarn},
    {"m26_decl_utf16_content_utf8.mzML", Verdict::kWarn},
    {"m27_latin1_byte_in_attr.mzML", Verdict::kAccept},
    {"m28_billion_laughs.mzML", Verdict::kReject, "document type"},
    {"m29_xxe_file.mzML", Verdict::kReject, "document type"},
    {"m30_deep_nesting.mzML", Verdict::kReject, "not an mzML file"},
    {"m31_nonascii_path_Probe-试验 ü.mzML", Verdict::kAccept},
    {"m32_valid_original.mzML", Verdict::kAccept},
};

std::filesystem::path Corpus() {
  static const std::filesystem::path dir = [] {
    const auto d = testing::ScratchDir("badinput");
    const std::string tools = std::string(VELMORA_SOURCE_DIR) + "/../shared/tools/badinput";
    const std::string cmd = "python3 " + tools + "/make_clean_base.py " + testing::DataPath("qexactive_dda_metabolomics.mzML") +
                            " " + (d / "clean.mzML").string() + " && python3 " + tools + "/make_mutants.py " +
                            (d / "clean.mzML").string() + " " + (d / "mutants").string() + " > /dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot build the damaged corpus: " + cmd);
    return d / "mutants";
  }();
  return dir;
}

using Outcome = velmora::testing::ChildOutcome;

// Runs `work` in a child process and returns what it said, with the child's peak
// memory: a runaway allocation, a crash or a hang is then this call's failure, not
// the test program's.
Outcome InChild(const std::function<std::string()>& work) { return velmora::testing::RunInChild(work, 60); }

// Opens the file and decodes every spectrum in a child process.
Outcome ReadInChild(const std::filesystem::path& path) {
  return InChild([&]() -> std::string {
    try {
      const auto file = DataFile::Open(path);
      for (size_t s = 0; s < file->SampleCount(); ++s) file->ForEachSpectrum(s, [](size_t, const Spectrum&) {});
      const auto warnings = file->Warnings();
      return warnings.empty() ? "accept" : "warn " + warnings.front();
    } catch (const Error& e) {
      return "reject " + std::to_string(e.number()) + " " + e.description();
    }
  });
}

TEST(BadInput, EveryDamagedFileGetsItsVerdictWithinBoundedMemory) {
  const auto dir = Corpus();
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) seen += entry.is_regular_file();
  EXPECT_EQ(seen, std::size(kCases)) << "the corpus changed; give every new file a verdict";

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const auto path = dir / std::filesystem::u8path(c.file);
    ASSERT_TRUE(std::filesystem::exists(path));
    const Outcome out = ReadInChild(path);
    ASSERT_TRUE(out.finished) << "the reader did not finish (killed or crashed)";
    // The base process is a few tens of MB; a reader that trusted a declared
    // length, expanded the bomb or an entity would go far beyond.
    EXPECT_LT(out.peak_rss_kb, 400 * 1024) << out.text;
    switch (c.verdict) {
      case Verdict::kReject:
        ASSERT_EQ(out.text.rfind("reject " + std::to_string(kBadData) + " ", 0), 0u) << out.text;
        EXPECT_NE(out.text.find(path.string()), std::string::npos) << out.text;
        EXPECT_NE(out.text.find(c.must_say), std::string::npos) << out.text;
        break;
      case Verdict::kWarn:
        EXPECT_EQ(out.text.rfind("warn ", 0), 0u) << out.text;
        break;
      case Verdict::kAccept:
        EXPECT_EQ(out.text, "accept");
        break;
    }
    // Never the content of the local file the external entity points at.
    EXPECT_EQ(out.text.find(testing::Slurp("/etc/hostname").substr(0, 8)), std::string::npos);
  }
}

// What the reader keeps from the files it accepts with a warning.
TEST(BadInput, WarnedFilesKeepWhatIsSound) {
  const auto dir = Corpus();
  {
    const auto f = DataFile::Open(dir / "m07_first_offset_off.mzML");
    EXPECT_EQ(f->GetSample(0).Scans().size(), 425u);  // found by scanning
  }
  {
    const auto f = DataFile::Open(dir / "m18_unsorted_mz.mzML");
    const auto s = f->ReadSpectrum(0, 0);
    EXPECT_TRUE(std::is_sorted(s->mz.begin(), s->mz.end()));
    const auto clean = DataFile::Open(dir / "m32_valid_original.mzML")->ReadSpectrum(0, 0);
    EXPECT_EQ(s->mz, clean->mz);
    EXPECT_EQ(s->intensity, clean->intensity);
  }
  {
    const auto f = DataFile::Open(dir / "m17_nan_inf_neg_intensity.mzML");
    const auto clean = DataFile::Open(dir / "m32_valid_original.mzML")->ReadSpectrum(0, 0);
    EXPECT_EQ(f->ReadSpectrum(0, 0)->mz.size(), clean->mz.size() - 2);  // NaN and infinity dropped
  }
  {
    const auto f = DataFile::Open(dir / "m20_decimal_comma.mzML");
    const auto clean = DataFile::Open(dir / "m32_valid_original.mzML");
    EXPECT_EQ(f->GetSample(0).Scans()[5].time_minutes, clean->GetSample(0).Scans()[5].time_minutes);
  }
  {
    // One wrong offset in the middle of the index is found when that header is read.
    std::string text = testing::Slurp(dir / "m32_valid_original.mzML");
    const size_t at = text.find("scan=720\">");
    ASSERT_NE(at, std::string::npos);
    const size_t last_digit = text.find('<', at) - 1;  // off by one byte, still increasing
    text[last_digit] = text[last_digit] == '9' ? '8' : static_cast<char>(text[last_digit] + 1);
    const auto path = dir.parent_path() / "middle_offset_off.mzML";
    std::ofstream(path, std::ios::binary) << text;
    const auto f = DataFile::Open(path);
    EXPECT_EQ(f->GetSample(0).Scans().size(), 425u);
    ASSERT_FALSE(f->Warnings().empty());
    EXPECT_NE(f->Warnings().front().find("index offsets"), std::string::npos);
  }
  {
    const auto f = DataFile::Open(dir / "m01_truncated_half.mzML");
    const size_t n = f->GetSample(0).Scans().size();
    EXPECT_GT(n, 100u);
    EXPECT_LT(n, 425u);
  }
}

// Whole-number fields out of their type's range (found by fuzzing) are damage.
TEST(BadInput, OutOfRangeWholeNumbersAreRejected) {
  const auto dir = Corpus();
  const std::string original = testing::Slurp(dir / "m09_no_index_plain.mzML");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"name=\"charge state\" value=\"1\"", "name=\"charge state\" value=\"1.99981e+07\""},
                                 {"name=\"ms level\" value=\"2\"", "name=\"ms level\" value=\"2.5\""},
                                 {"name=\"ms level\" value=\"2\"", "name=\"ms level\" value=\"0\""}}) {
    SCOPED_TRACE(to);
    std::string text = original;
    text.replace(text.find(from), from.size(), to);
    const auto path = dir.parent_path() / "out_of_range.mzML";
    std::ofstream(path, std::ios::binary) << text;
    try {
      DataFile::Open(path);
      ADD_FAILURE() << "opened without an error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kBadData);
      EXPECT_NE(e.description().find("not a whole number"), std::string::npos) << e.description();
    }
  }
}

// Numbers as parameters write them read as the general decimal conversion reads them,
// to the last bit: the plain forms the reader converts on its own next to those it
// leaves to the general conversion (too many digits, powers of ten past 10^22).
TEST(BadInput, ParameterNumbersReadToTheLastBit) {
  const auto dir = Corpus();
  const std::string original = testing::Slurp(dir / "m09_no_index_plain.mzML");
  const std::string from = "name=\"total ion current\" value=\"";
  const size_t at = original.find(from);
  ASSERT_NE(at, std::string::npos);
  const size_t value_end = original.find('"', at + from.size());
  for (const char* value : {"0.1", "8.474933e06", "8.474933E+06", "1e22", "1e23", "123456789012345678e-5",
                            "9007199254740993e-3", "9007199254768121e-7", "1335414040159369093e-1", "9007199254740992.5", "4.9406564584124654e-300", ".5", "7.",
                            "0.000000000000000000000000123", "+2.5", " 3.25 ", "17976931348623157e292"}) {
    SCOPED_TRACE(value);
    std::string text = original;
    text.replace(at + from.size(), value_end - at - from.size(), value);
    const auto path = dir.parent_path() / "numbers.mzML";
    std::ofstream(path, std::ios::binary) << text;
    const auto f = DataFile::Open(path);
    EXPECT_EQ(f->GetSample(0).Scans()[0].total_ion_current, std::strtod(value, nullptr));
  }
}

// Damage the shared corpus does not hold, kept as fuzzing seeds (docs/fuzzing.md): scan
// times and masses that are no numbers, and a decompression bomb whose arrays inflate
// to exactly the 16,777,216 values it declares (64 MiB each, from 185 KB of file).
TEST(BadInput, NonFiniteValuesAndBombsAreRefusedNamingTheScan) {
  struct Damage {
    const char* file;
    const char* scan;  // where, as the message names it
    const char* says;
  };
  const Damage cases[] = {
      {"scan_time_nan.mzML", "spectrum 1 (controllerType=0 controllerNumber=1 scan=624): ",
       "the scan time is not a number (NaN)"},
      {"scan_time_minus_inf.mzML", "spectrum 0 (controllerType=0 controllerNumber=1 scan=623): ",
       "the scan time is minus infinity"},
      {"scan_time_1e308.mzML", "spectrum 2 (controllerType=0 controllerNumber=1 scan=628): ",
       "the scan time 1e+308 min lies beyond any run (more than 1000000 minutes from its start)"},
      {"precursor_mz_nan.mzML", "spectrum 1 (controllerType=0 controllerNumber=1 scan=624): ",
       "the precursor m/z is not a number (NaN)"},
      {"zlib_bomb_16M_values.mzML", "spectrum 0 (controllerType=0 controllerNumber=1 scan=621), m/z array: ",
       "declares 16777216 values, more than the 8388608 an array may hold"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = std::filesystem::path(VELMORA_SOURCE_DIR) / "host/data/fuzz/corpus/mzml" / c.file;
    const Outcome out = ReadInChild(path);
    ASSERT_TRUE(out.finished) << "the reader did not finish (killed or crashed)";
    EXPECT_LT(out.peak_rss_kb, 300 * 1024) << out.text;
    EXPECT_EQ(out.text, "reject " + std::to_string(kBadData) + " Cannot read " + path.string() + ": " + c.scan + c.says);
  }
}

// The descriptors open in this process.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A long-running host (the web workspace, a fuzzer) refuses damaged files for as long
// as it runs: each refusal must give back its file descriptor. Under a limit of a
// few spare descriptors, a hundred refusals in a row leave a sound run readable.
TEST(BadInput, RefusedFilesGiveBackTheirDescriptors) {
  const auto dir = Corpus();
  const std::filesystem::path refused[] = {
      dir / "m03_empty.mzML", dir / "m04_garbage.mzML", dir / "m28_billion_laughs.mzML",
      std::filesystem::path(VELMORA_SOURCE_DIR) / "host/data/fuzz/corpus/mzml/scan_time_nan.mzML"};
  const Outcome out = InChild([&]() -> std::string {
    const rlim_t spare = 16;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = OpenDescriptors() + spare;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return "cannot lower the descriptor limit";
    for (int round = 0; round < 25; ++round) {
      for (const auto& path : refused) {
        try {
          DataFile::Open(path);
          return "opened " + path.string();
        } catch (const Error& e) {
          if (e.number() != kBadData) return "round " + std::to_string(round) + ": " + e.description();
        }
      }
    }
    try {
      const auto file = DataFile::Open(dir / "m32_valid_original.mzML");
      return "read " + std::to_string(file->GetSample(0).Scans().size());
    } catch (const Error& e) {
      return "after the refusals: " + e.description();
    }
  });
  ASSERT_TRUE(out.finished);
  EXPECT_EQ(out.text, "read 425");
}

}  // namespace
}  // namespace velmora::data
