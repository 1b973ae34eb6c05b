// mzML -> .vdat -> mzML keeps every field the host reads, on every bundled real run:
// each spectrum's arrays, MS level, time, polarity, centroid flag, filter string and
// precursor (selected ion, charge, intensity, isolation target and offsets,
// activation and energy, parent reference), which kind fields the source stated and
// its general kind terms, a peak picker's further arrays, and every chromatogram of
// the run with the terms of its values.
// Differences are listed by field, so a failure says what was lost where.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_support.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

using testing::DataPath;
using testing::ScratchDir;

std::string Show(const std::optional<MzRange>& r) {
  if (!r) return "none";
  std::ostringstream s;
  s.precision(17);
  s << r->low << "-" << r->high;
  return s.str();
}

// The fields of two spectra that differ, one line each. Intensities are stored as
// 32-bit floats, so they are compared at that width; everything else exactly.
std::vector<std::string> Differences(const Spectrum& a, const Spectrum& b) {
  std::vector<std::string> out;
  auto field = [&](const char* name, const auto& x, const auto& y) {
    if (!(x == y)) out.push_back(name);
  };
  const ScanInfo& x = a.info;
  const ScanInfo& y = b.info;
  field("id", x.native_id, y.native_id);
  field("ms level", x.ms_level, y.ms_level);
  field("time", x.time_minutes, y.time_minutes);
  field("polarity", x.polarity, y.polarity);
  field("centroided", x.centroided, y.centroided);
  field("scan mode", x.mode, y.mode);
  field("analyzer", x.analyzer, y.analyzer);
  field("filter string", x.description, y.description);
  field("scan window", Show(x.scan_window), Show(y.scan_window));
  field("total ion current", x.total_ion_current, y.total_ion_current);
  field("TIC recorded", x.tic_recorded, y.tic_recorded);
  field("what the source stated", x.stated, y.stated);
  field("kind terms", x.kind_terms, y.kind_terms);
  field("precursor present", x.precursor.has_value(), y.precursor.has_value());
  if (x.precursor && y.precursor) {
    const Precursor& p = *x.precursor;
    const Precursor& q = *y.precursor;
    field("selected ion", p.mz, q.mz);
    field("charge", p.charge, q.charge);
    field("precursor intensity", p.intensity, q.intensity);
    field("isolation target", p.isolation_target, q.isolation_target);
    field("isolation window", Show(p.isolation), Show(q.isolation));
    field("activation", p.activation, q.activation);
    field("collision energy", p.collision_energy, q.collision_energy);
    field("parent reference", p.spectrum_ref, q.spectrum_ref);
  }
  field("m/z array", a.mz, b.mz);
  std::vector<float> ai(a.intensity.begin(), a.intensity.end()), bi(b.intensity.begin(), b.intensity.end());
  field("intensity array", ai, bi);
  field("further arrays", a.extra_arrays, b.extra_arrays);
  return out;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : ", ") + p;
  return s;
}

class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, MzmlToVdatToMzmlKeepsEveryField) {
  const std::string name = GetParam();
  const auto dir = ScratchDir(std::string("round_trip_") + name);
  const auto original = DataFile::Open(DataPath(name));
  AppendSample(*original, 0, dir / "run.vdat");
  const auto vdat = DataFile::Open(dir / "run.vdat");
  ExportMzml(*vdat, 0, dir / "export.mzML");
  const auto exported = DataFile::Open(dir / "export.mzML");

  const Sample& a = original->GetSample(0);
  for (const auto* copy : {vdat.get(), exported.get()}) {
    const char* stage = copy == vdat.get() ? ".vdat" : "exported mzML";
    const Sample& b = copy->GetSample(0);
    EXPECT_EQ(a.Name(), b.Name()) << stage;
    ASSERT_EQ(a.Scans().size(), b.Scans().size()) << stage;
    for (size_t i = 0; i < a.Scans().size(); ++i) {
      const auto lost = Differences(*original->ReadSpectrum(0, i), *copy->ReadSpectrum(0, i));
      ASSERT_TRUE(lost.empty()) << stage << ", spectrum " << i << ": " << Join(lost);
    }
    ASSERT_EQ(a.Chromatograms().size(), b.Chromatograms().size()) << stage;
    for (size_t c = 0; c < a.Chromatograms().size(); ++c) {
      EXPECT_EQ(a.Chromatograms()[c], b.Chromatograms()[c]) << stage << ", chromatogram " << a.Chromatograms()[c].id;
    }
    EXPECT_EQ(a.AdcChannels(), b.AdcChannels()) << stage;
    EXPECT_EQ(a.Experiments(), b.Experiments()) << stage;
    EXPECT_EQ(a.CycleTimes(), b.CycleTimes()) << stage;
  }
  // Nothing new to say of the export: the only findings are the source's own (the
  // leading MS2 scans of the data-dependent run name a survey the file does not hold).
  for (const auto& w : exported->Warnings()) EXPECT_NE(w.find("refers to spectrum"), std::string::npos) << w;
}

INSTANTIATE_TEST_SUITE_P(BundledRuns, RoundTrip, ::testing::ValuesIn(testing::kBundledRuns), testing::RunTestName);

// What the file itself says of the data-dependent run, read with the file's own
// words (a plain text scan): beam-type CID and a parent on every MS2 scan, the TIC
// chromatogram.
TEST(RoundTrip, ExportKeepsActivationAndTheRunsTicAsOtherReadersSeeThem) {
  const auto dir = ScratchDir("round_trip_pymzml");
  const auto original = DataFile::Open(DataPath("qexactive_dda_metabolomics.mzML"));
  AppendSample(*original, 0, dir / "run.vdat");
  ExportMzml(*DataFile::Open(dir / "run.vdat"), 0, dir / "export.mzML");
  const std::string text = testing::Slurp(dir / "export.mzML");
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("accession=\"MS:1000422\""), 319u);
  EXPECT_EQ(count("accession=\"MS:1000133\""), 0u);
  // Every MS2 scan names its parent; the two recorded before the first survey name
  // one the file does not hold, which the schema lets a file name only as external.
  EXPECT_EQ(count("<precursor spectrumRef="), 317u);
  EXPECT_EQ(count("<precursor externalSpectrumID="), 2u);
  EXPECT_EQ(count("accession=\"MS:1000235\""), 1u);

  // pymzML reads the export: every spectrum, its precursor, and the TIC chromatogram.
  const auto script = dir / "read.py";
  std::ofstream(script) << "import sys, pymzml\n"
                           "run = pymzml.run.Reader(sys.argv[1])\n"
                           "levels = {1: 0, 2: 0}\n"
                           "precursors = []\n"
                           "for s in run:\n"
                           "    if s.ms_level is None:\n"
                           "        continue\n"
                           "    levels[s.ms_level] += 1\n"
                           "    if s.ms_level == 2:\n"
                           "        precursors.append(s.selected_precursors[0]['mz'])\n"
                           "tic = run['TIC']\n"
                           "print(levels[1], levels[2], len(tic.time), '%.4f' % precursors[0])\n";
  const auto out = dir / "read.txt";
  const std::string command = "/usr/bin/python3 " + script.string() + " " + (dir / "export.mzML").string() + " > " +
                              out.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  size_t ms1 = 0, ms2 = 0, tic_points = 0;
  std::string first_precursor;
  ASSERT_TRUE(in >> ms1 >> ms2 >> tic_points >> first_precursor);
  EXPECT_EQ(ms1, 106u);
  EXPECT_EQ(ms2, 319u);
  ASSERT_EQ(original->GetSample(0).Chromatograms().size(), 1u);
  EXPECT_EQ(tic_points, original->GetSample(0).Chromatograms()[0].time_minutes.size());
  EXPECT_EQ(first_precursor, "313.1798");
}

}  // namespace
}  // namespace velmora::data
