// The .vdat container and mzML export: what goes in comes back out.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// Exact comparison of two samples: metadata, and every spectrum's points (the
// intensities of the source are 32-bit, so float32 storage keeps them exactly).
// `b_older`: b was written before files recorded which kind fields the source left
// unsaid; such a file reads as having stated them all, which is what it exports.
void ExpectSameSample(const DataFile& a, size_t sa, const DataFile& b, size_t sb, bool b_older = false) {
  const Sample& x = a.GetSample(sa);
  const Sample& y = b.GetSample(sb);
  EXPECT_EQ(x.Name(), y.Name());
  ASSERT_EQ(x.Scans().size(), y.Scans().size());
  EXPECT_EQ(x.Experiments(), y.Experiments());
  EXPECT_EQ(x.CycleTimes(), y.CycleTimes());
  for (size_t i = 0; i < x.Scans().size(); ++i) {
    const auto p = a.ReadSpectrum(sa, i);
    const auto q = b.ReadSpectrum(sb, i);
    ScanInfo expected = p->info;
    if (b_older) {
      expected.stated = stated::kAll;
      expected.kind_terms.clear();
    }
    ASSERT_EQ(expected, q->info) << "spectrum " << i;
    ASSERT_EQ(p->mz, q->mz) << "spectrum " << i;
    ASSERT_EQ(p->intensity, q->intensity) << "spectrum " << i;
  }
}

TEST(Vdat, ImportCopyAndReadBackExactly) {
  const auto dir = ScratchDir("vdat_roundtrip");
  const auto run = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  const auto store = dir / "run.vdat";
  EXPECT_EQ(AppendSample(*run, 0, store), 0u);
  EXPECT_EQ(AppendSample(*DataFile::Open(DataPath("lcms_ms1_centroided.mzML")), 0, store), 1u);
  const auto vdat = DataFile::Open(store);
  EXPECT_EQ(vdat->Format(), FileFormat::kVdat);
  ASSERT_EQ(vdat->SampleCount(), 2u);
  ExpectSameSample(*run, 0, *vdat, 0);

  // A sample copied into another file (and within the same file) stays identical.
  const auto copy = dir / "copy.vdat";
  EXPECT_EQ(AppendSample(*vdat, 1, copy), 0u);
  EXPECT_EQ(AppendSample(*vdat, 0, copy), 1u);
  EXPECT_EQ(AppendSample(*DataFile::Open(copy), 1, copy), 2u);
  const auto back = DataFile::Open(copy);
  ASSERT_EQ(back->SampleCount(), 3u);
  ExpectSameSample(*vdat, 1, *back, 0);
  ExpectSameSample(*vdat, 0, *back, 1);
  ExpectSameSample(*vdat, 0, *back, 2);
}

TEST(Vdat, TimeWindowCopiesOnlyThatPart) {
  const auto dir = ScratchDir("vdat_window");
  const auto run = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  AppendSample(*run, 0, dir / "part.vdat", TimeWindow{4.0, 5.0});
  const auto part = DataFile::Open(dir / "part.vdat");
  size_t expected = 0;
  for (const auto& s : run->GetSample(0).Scans()) expected += (s.time_minutes >= 4.0 && s.time_minutes <= 5.0);
  ASSERT_GT(expected, 0u);
  EXPECT_EQ(part->GetSample(0).Scans().size(), expected);
}

TEST(Vdat, FailedCopyLeavesTheDestinationAsItWas) {
  const auto dir = ScratchDir("vdat_failed");
  const auto store = dir / "keep.vdat";
  AppendSample(*DataFile::Open(DataPath("lcms_ms1_centroided.mzML")), 0, store);
  const std::string before = Slurp(store);

  // A source whose last spectrum cannot be decoded: the copy fails part-way.
  std::string text = Slurp(DataPath("qexactive_dda_metabolomics.mzML"));
  const size_t last = text.rfind("<binary>", text.find("</spectrumList>"));
  text[last + 8] = '!';
  const auto bad = dir / "bad.mzML";
  std::ofstream(bad, std::ios::binary) << text;
  const auto source = DataFile::Open(bad);
  EXPECT_THROW(AppendSample(*source, 0, store), Error);
  EXPECT_TRUE(Slurp(store) == before);
  EXPECT_EQ(DataFile::Open(store)->SampleCount(), 1u);

  // A new destination is not left behind at all.
  EXPECT_THROW(AppendSample(*source, 0, dir / "new.vdat"), Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "new.vdat"));

  // A file that is not ours is never written into.
  std::ofstream(dir / "notes.vdat") << "my notes";
  try {
    AppendSample(*DataFile::Open(DataPath("lcms_ms1_centroided.mzML")), 0, dir / "notes.vdat");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kCannotWrite);
  }
  EXPECT_EQ(Slurp(dir / "notes.vdat"), "my notes");
}

TEST(Vdat, ExportReadsBackWithOurReaderAndWithPymzml) {
  const auto dir = ScratchDir("vdat_export");
  const auto run = DataFile::Open(DataPath("qexactive_dda_metabolomics.numpress_zlib.mzML"));
  AppendSample(*run, 0, dir / "run.vdat");
  const auto vdat = DataFile::Open(dir / "run.vdat");
  const auto exported = dir / "export.mzML";
  ExportMzml(*vdat, 0, exported);
  ExpectSameSample(*vdat, 0, *DataFile::Open(exported), 0);
  // The export adds no finding of its own; the source's leading MS2 scans name a
  // survey scan that the file does not hold, and still do.
  for (const auto& w : DataFile::Open(exported)->Warnings()) EXPECT_NE(w.find("refers to spectrum"), std::string::npos) << w;

  // pymzml: every spectrum's peaks, printed with full precision, match ours.
  const auto script = dir / "dump.py";
  std::ofstream(script) << "import sys, pymzml\n"
                           "run = pymzml.run.Reader(sys.argv[1])\n"
                           "with open(sys.argv[2], 'w') as out:\n"
                           "    for s in run:\n"
                           "        out.write('%d %d %r\\n' % (s.ms_level, len(s.mz), s.scan_time_in_minutes()))\n"
                           "        for mz, i in zip(s.mz, s.i):\n"
                           "            out.write('%r %r\\n' % (float(mz), float(i)))\n";
  const auto dump = dir / "dump.txt";
  const std::string command = "/usr/bin/python3 " + script.string() + " " + exported.string() + " " + dump.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dump);
  const Sample& sample = vdat->GetSample(0);
  for (size_t i = 0; i < sample.Scans().size(); ++i) {
    int level = 0;
    size_t n = 0;
    double t = 0;
    ASSERT_TRUE(in >> level >> n >> t) << "spectrum " << i;
    const auto s = vdat->ReadSpectrum(0, i);
    EXPECT_EQ(level, s->info.ms_level);
    EXPECT_NEAR(t, s->info.time_minutes, 1e-9);
    ASSERT_EQ(n, s->mz.size()) << "spectrum " << i;
    for (size_t j = 0; j < n; ++j) {
      double mz = 0, y = 0;
      in >> mz >> y;
      ASSERT_NEAR(mz, s->mz[j], 1e-9 * s->mz[j]) << i << "," << j;
      ASSERT_EQ(static_cast<float>(y), static_cast<float>(s->intensity[j])) << i << "," << j;
    }
  }
}

TEST(Vdat, NewerSchemaIsRefused) {
  const auto dir = ScratchDir("vdat_schema");
  AppendSample(*DataFile::Open(DataPath("ms1_profile_spectra.mzML")), 0, dir / "x.vdat");
  PythonSqlite(dir / "x.vdat", "c.execute(\"UPDATE meta SET value='99' WHERE key='schema_version'\")");
  try {
    DataFile::Open(dir / "x.vdat");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kBadData);
    EXPECT_NE(e.description().find("newer"), std::string::npos) << e.description();
  }
}

// A stored MS level outside 1..100 (found by fuzz_vdat: level 0 made `velmora info`
// count it at index -1) is refused when the sample is first used, as the mzML reader
// refuses it at open, naming the sample and spectrum.
TEST(Vdat, DamagedMsLevelIsRefusedNamingTheSpectrum) {
  const auto dir = ScratchDir("vdat_ms_level");
  for (const int level : {0, -1, 101}) {
    SCOPED_TRACE(level);
    const auto path = dir / ("level" + std::to_string(level) + ".vdat");
    AppendSample(*DataFile::Open(DataPath("lcms_ms1_centroided.mzML")), 0, path);
    PythonSqlite(path, "c.execute('UPDATE scans SET ms_level=" + std::to_string(level) + " WHERE scan_index=2')");
    try {
      DataFile::Open(path)->GetSample(0);
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kBadData);
      EXPECT_NE(e.description().find(path.string()), std::string::npos) << e.description();
      EXPECT_NE(e.description().find("sample 1, spectrum 2: ms_level holds \"" + std::to_string(level) + "\""),
                std::string::npos)
          << e.description();
    }
  }
}


// Files written by earlier versions: version 1 (the fuzz corpus's small runs) and
// version 3 (the centroided run as the previous release imported it, arrays in the
// scans rows). Each reads as it was written, and the first append brings it to the
// current layout in the same transaction without changing what it held and without
// growing by more than the new sample.
TEST(Vdat, OlderFilesAreReadAndUpgradedByTheirFirstAppend) {
  const std::string source_dir = VELMORA_SOURCE_DIR;
  struct Case {
    std::string file;
    std::string version;
  };
  const Case cases[] = {
      {source_dir + "/host/data/tests/fixtures/lcms_ms1_centroided.schema3.vdat", "3"},
      {source_dir + "/host/data/fuzz/corpus/vdat/ms1_ms2.vdat", "1"},
      {source_dir + "/host/data/fuzz/corpus/vdat/uv_adc.vdat", "1"},
  };
  const auto fresh_dir = ScratchDir("vdat_older_fresh");
  const auto centroided = DataFile::Open(DataPath("lcms_ms1_centroided.mzML"));
  AppendSample(*centroided, 0, fresh_dir / "current.vdat");
  const auto added = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto dir = ScratchDir("vdat_older");
    const auto path = dir / "old.vdat";
    std::filesystem::copy_file(c.file, path);
    ASSERT_EQ(PythonSqlite(path, "print(c.execute(\"SELECT value FROM meta WHERE key='schema_version'\").fetchone()[0])"),
              c.version);
    const auto before = DataFile::Open(path);
    ASSERT_GE(before->SampleCount(), 1u);
    if (c.version == "3") ExpectSameSample(*DataFile::Open(fresh_dir / "current.vdat"), 0, *before, 0, true);
    const auto old_size = std::filesystem::file_size(path);

    // A copy of the old file's own sample into itself: the first append upgrades.
    const auto samples = before->SampleCount();
    EXPECT_EQ(AppendSample(*added, 0, path), samples);
    const auto after = DataFile::Open(path);
    ASSERT_EQ(after->SampleCount(), samples + 1);
    for (size_t i = 0; i < samples; ++i) {
      ExpectSameSample(*before, i, *after, i);
      EXPECT_EQ(after->GetSample(i).AdcChannels(), before->GetSample(i).AdcChannels());
    }
    ExpectSameSample(*added, 0, *after, samples);
    EXPECT_EQ(PythonSqlite(path, "print(c.execute(\"SELECT value FROM meta WHERE key='schema_version'\").fetchone()[0],"
                              " [r[1] for r in c.execute('PRAGMA table_info(scans)') if r[1] in ('mz', 'intensity')],"
                              " c.execute('SELECT count(*) FROM scan_arrays').fetchone()[0] =="
                              " c.execute('SELECT count(*) FROM scans').fetchone()[0],"
                              " c.execute('PRAGMA integrity_check').fetchone()[0])"),
              std::to_string(kVdatSchemaVersion) + " [] True ok");
    // The old arrays moved within the file: it grew by about the new sample only.
    const auto fresh = fresh_dir / ("added_" + c.version + ".vdat");
    std::filesystem::remove(fresh);
    AppendSample(*added, 0, fresh);
    EXPECT_LT(std::filesystem::file_size(path), old_size + std::filesystem::file_size(fresh) + (256u << 10));
  }
}

// A file of several samples lists them without reading their scans: damage in one
// sample's metadata leaves the others readable and copyable, and is reported, naming
// it, when that sample is used.
TEST(Vdat, EachSampleIsReadWhenFirstUsed) {
  const auto dir = ScratchDir("vdat_deferred");
  const auto path = dir / "three.vdat";
  const auto run = DataFile::Open(DataPath("lcms_ms1_centroided.mzML"));
  for (int i = 0; i < 3; ++i) AppendSample(*run, 0, path);
  PythonSqlite(path, "c.execute(\"UPDATE scans SET time_minutes = 'soon' WHERE sample_id = 2 AND scan_index = 7\")");
  const auto file = DataFile::Open(path);
  ASSERT_EQ(file->SampleCount(), 3u);
  EXPECT_EQ(file->SampleName(1), run->GetSample(0).Name());
  ExpectSameSample(*run, 0, *file, 2);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      file->GetSample(1);
      FAIL() << "damaged sample read";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kBadData);
      EXPECT_NE(e.description().find("sample 2, spectrum 7: time_minutes is not a number"), std::string::npos)
          << e.description();
    }
  }
  EXPECT_EQ(AppendSample(*file, 0, dir / "first.vdat"), 0u);
  ExpectSameSample(*run, 0, *DataFile::Open(dir / "first.vdat"), 0);
}

}  // namespace
}  // namespace velmora::data
