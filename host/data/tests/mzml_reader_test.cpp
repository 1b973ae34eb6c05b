// Reading the real runs in the shared data folder, checked against the files' own
// text read independently (a plain scan of the XML, no shared code with the reader).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"

namespace velmora::data {
namespace {

std::string DataPath(const std::string& name) { return std::string(VELMORA_DATA_DIR) + "/" + name; }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Per spectrum of the file, in order: MS level and selected ion m/z (0 when none).
struct Oracle {
  std::vector<int> level;
  std::vector<double> precursor;
  std::vector<int> charge;
};
Oracle ReadOracle(const std::string& path) {
  const std::string text = Slurp(path);
  // The quoted value of the first `name="..." value="..."` after `from`, within [from, to).
  auto value_of = [&](const std::string& name, size_t from, size_t to) -> std::optional<std::string> {
    const size_t at = text.find("name=\"" + name + "\" value=\"", from);
    if (at == std::string::npos || at >= to) return std::nullopt;
    const size_t begin = at + name.size() + 15;
    return text.substr(begin, text.find('"', begin) - begin);
  };
  Oracle o;
  for (size_t pos = text.find("<spectrum "); pos != std::string::npos; pos = text.find("<spectrum ", pos + 1)) {
    const size_t end = text.find("</spectrum>", pos);
    const auto level = value_of("ms level", pos, end);
    const auto ion = value_of("selected ion m/z", pos, end);
    const auto charge = value_of("charge state", pos, end);
    o.level.push_back(level ? std::stoi(*level) : 1);
    o.precursor.push_back(ion ? std::stod(*ion) : 0.0);
    o.charge.push_back(charge ? std::stoi(*charge) : 0);
  }
  return o;
}

TEST(MzmlReader, DataDependentRunGivesOneSurveyAndItsDependentExperiments) {
  const auto file = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  ASSERT_EQ(file->SampleCount(), 1u);
  const Sample& sample = file->GetSample(0);
  EXPECT_EQ(sample.Name(), "A45_181_11");
  ASSERT_EQ(sample.Scans().size(), 425u);
  size_t ms1 = 0, ms2 = 0;
  for (const auto& s : sample.Scans()) (s.ms_level == 1 ? ms1 : ms2)++;
  EXPECT_EQ(ms1, 106u);
  EXPECT_EQ(ms2, 319u);

  const auto& experiments = sample.Experiments();
  ASSERT_GE(experiments.size(), 2u);
  EXPECT_EQ(experiments[0].scan_type, scan_type::kHighResFullScan);
  EXPECT_FALSE(experiments[0].IsDependent());
  EXPECT_EQ(experiments[0].mass_ranges, (std::vector<MzRange>{{200.0, 1200.0}}));
  for (size_t e = 1; e < experiments.size(); ++e) {
    EXPECT_EQ(experiments[e].scan_type, scan_type::kHighResProductIon) << e;
    EXPECT_EQ(experiments[e].scan_setting, kDataDependentScanSetting);
    EXPECT_EQ(experiments[e].dependent_slot, static_cast<int>(e)) << e;
    EXPECT_EQ(experiments[e].scan_description, "+MS2");
  }
  // The run starts with dependent scans whose survey scan was not recorded: they
  // belong to no cycle, so there is exactly one cycle per survey scan and the
  // survey trace has no point that the survey did not measure.
  EXPECT_EQ(sample.CycleCount(), 106u);
  const auto survey_tic = sample.Tic(0);
  EXPECT_TRUE(std::none_of(survey_tic.begin(), survey_tic.end(), [](double y) { return y == 0.0; }));

  // Every dependent scan's selected ion appears as its experiment's precursor in
  // its cycle, and the k-th scan after a survey is dependent experiment k.
  const Oracle oracle = ReadOracle(DataPath("qexactive_dda_metabolomics.mzML"));
  ASSERT_EQ(oracle.level.size(), 425u);
  int k = 0;
  std::optional<size_t> cycle;
  size_t leading = 0;
  for (size_t i = 0; i < oracle.level.size(); ++i) {
    if (oracle.level[i] == 1) {
      cycle = cycle ? *cycle + 1 : 0;
      k = 0;
    } else if (!cycle) {
      ++leading;
    } else {
      ++k;
      const CycleValues v = sample.GetCycleValues(static_cast<size_t>(k), *cycle);
      EXPECT_DOUBLE_EQ(v.precursor_mz, oracle.precursor[i]) << "spectrum " << i;
      EXPECT_EQ(v.charge, oracle.charge[i]) << "spectrum " << i;
      EXPECT_DOUBLE_EQ(v.collision_energy, 30.0);
    }
    EXPECT_EQ(sample.CycleOfScan(i), cycle) << i;
  }
  EXPECT_GT(leading, 0u);
  EXPECT_EQ(sample.ScansOutsideCycles(), leading);
  // A cycle without a scan of an experiment reads zero there.
  size_t empty = 0;
  for (size_t e = 1; e < experiments.size(); ++e) {
    const auto tic = sample.Tic(e);
    for (size_t c = 0; c < sample.CycleCount(); ++c) {
      if (!sample.ScanIndex(e, c)) {
        ++empty;
        EXPECT_EQ(tic[c], 0.0);
        EXPECT_EQ(sample.GetCycleValues(e, c).precursor_mz, 0.0);
      }
    }
  }
  EXPECT_GT(empty, 0u);
}

TEST(MzmlReader, TimesAndPointsOfTheFirstSpectrum) {
  const auto file = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  const auto s = file->ReadSpectrum(0, 0);
  EXPECT_EQ(s->info.ms_level, 2);
  EXPECT_DOUBLE_EQ(s->info.time_minutes, 3.3389343);
  EXPECT_EQ(s->mz.size(), 202u);
  EXPECT_EQ(s->intensity.size(), 202u);
  EXPECT_TRUE(s->info.centroided);
  EXPECT_EQ(s->info.description, "FTMS + p ESI d Full ms2 313.1798@hcd30.00 [50.0000-335.0000]");
  ASSERT_TRUE(s->info.precursor);
  ASSERT_TRUE(s->info.precursor->isolation);
  EXPECT_NEAR(s->info.precursor->isolation->low, 312.68, 1e-9);
  EXPECT_NEAR(s->info.precursor->intensity, 7.2420855e06, 1);
  EXPECT_TRUE(std::is_sorted(s->mz.begin(), s->mz.end()));
  EXPECT_NEAR(s->mz.front(), 55.052379608154, 1e-4);
  // Served from the cache the second time.
  EXPECT_EQ(file->ReadSpectrum(0, 0).get(), s.get());
}

// The same run written with zlib/32-bit and with numpress+zlib decodes to the same
// peaks within what each encoding keeps.
TEST(MzmlReader, CompressedEncodingsDecodeToTheSamePeaks) {
  const auto plain = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  struct Case {
    const char* file;
    double mz_rel;
    double intensity_rel;
  };
  for (const Case& c : {Case{"qexactive_dda_metabolomics.zlib.mzML", 1e-7, 1e-7},
                        Case{"qexactive_dda_metabolomics.numpress_zlib.mzML", 1e-7, 5e-4}}) {
    SCOPED_TRACE(c.file);
    const auto other = DataFile::Open(DataPath(c.file));
    ASSERT_EQ(other->GetSample(0).Scans().size(), 425u);
    EXPECT_EQ(other->GetSample(0).Experiments().size(), plain->GetSample(0).Experiments().size());
    for (size_t i = 0; i < 425; i += 7) {
      const auto a = plain->ReadSpectrum(0, i);
      const auto b = other->ReadSpectrum(0, i);
      ASSERT_EQ(a->mz.size(), b->mz.size()) << i;
      for (size_t j = 0; j < a->mz.size(); ++j) {
        ASSERT_NEAR(b->mz[j], a->mz[j], a->mz[j] * c.mz_rel) << i << "," << j;
        ASSERT_NEAR(b->intensity[j], a->intensity[j], std::abs(a->intensity[j]) * c.intensity_rel + 1) << i << "," << j;
      }
    }
  }
}

TEST(MzmlReader, OlderWriterWithTimesInSecondsAndNoIndex) {
  const auto file = DataFile::Open(DataPath("lcms_ms1_centroided.mzML"));
  const Sample& sample = file->GetSample(0);
  ASSERT_EQ(sample.Scans().size(), 112u);
  ASSERT_EQ(sample.Experiments().size(), 1u);
  EXPECT_EQ(sample.Experiments()[0].scan_type, scan_type::kHighResFullScan);  // time-of-flight
  EXPECT_EQ(sample.CycleCount(), 112u);
  EXPECT_NEAR(sample.Scans()[0].time_minutes, 4114.53 / 60.0, 1e-9);
  // No TIC in the file: computed from the points.
  const auto s = file->ReadSpectrum(0, 0);
  double sum = 0;
  for (double y : s->intensity) sum += y;
  EXPECT_DOUBLE_EQ(sample.Scans()[0].total_ion_current, sum);
  EXPECT_GT(sum, 0);
}

TEST(MzmlReader, ProfileSpectrum) {
  const auto file = DataFile::Open(DataPath("ms1_profile_spectra.mzML"));
  const Sample& sample = file->GetSample(0);
  ASSERT_EQ(sample.Scans().size(), 1u);
  EXPECT_FALSE(sample.Scans()[0].centroided);
  EXPECT_GT(file->ReadSpectrum(0, 0)->mz.size(), 1000u);
}

TEST(MzmlReader, WholeFileWalkOnTwoThreadsMatchesSingleReads) {
  const auto file = DataFile::Open(DataPath("qexactive_dda_metabolomics.numpress_zlib.mzML"));
  size_t next = 0;
  file->ForEachSpectrum(0, [&](size_t i, const Spectrum& s) {
    ASSERT_EQ(i, next++);
    if (i % 50 == 0) {
      EXPECT_EQ(s, *file->ReadSpectrum(0, i));
    }
  });
  EXPECT_EQ(next, 425u);
}

TEST(MzmlReader, MissingFileIsError53) {
  try {
    DataFile::Open(DataPath("no_such_run.mzML"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kFileNotFound);
  }
}

}  // namespace
}  // namespace velmora::data
