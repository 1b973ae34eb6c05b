// mzML 1.0 kept scan details under <spectrumDescription>; a small file written the
// way 1.0 writers did reads like its 1.1 equivalent.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "binary_codec.h"
#include "test_support.h"
#include "velmora/host/data/data_file.h"

namespace velmora::data {
namespace {

// The doubles' raw bytes are Base64-encoded as they sit in memory, uncompressed, which matches the
// "64-bit float" and "no compression" terms written beside each array.
std::string Array64(const std::vector<double>& v) {
  return codec::EncodeBase64(reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(double));
}

// Builds one spectrum in the 1.0 layout, where the centroid and polarity terms, the precursor list
// and the scan with its time and m/z window all sit inside <spectrumDescription>. An empty
// precursor string makes a survey scan. The id is "S" plus the index, so a precursor can refer to
// spectrum 0 as "S0". defaultArrayLength comes from mz alone, so mz and y must have the same
// length.
std::string Spectrum10(int index, int level, double minutes, const std::vector<double>& mz,
                       const std::vector<double>& y, const std::string& precursor) {
  std::string s = "<spectrum index=\"" + std::to_string(index) + "\" id=\"S" + std::to_string(index) +
                  "\" nativeID=\"" + std::to_string(index + 1) + "\" defaultArrayLength=\"" + std::to_string(mz.size()) + "\">\n";
  s += "<cvParam cvRef=\"MS\" accession=\"MS:1000580\" name=\"MSn spectrum\" value=\"\"/>\n";
  s += "<cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" value=\"" + std::to_string(level) + "\"/>\n";
  s += "<spectrumDescription>\n<cvParam cvRef=\"MS\" accession=\"MS:1000127\" name=\"centroid mass spectrum\" value=\"\"/>\n";
  s += "<cvParam cvRef=\"MS\" accession=\"MS:1000129\" name=\"negative scan\" value=\"\"/>\n";
  s += precursor;
  // std::to_string writes six decimals, so 5.89 becomes "5.890000", which parses back to the same
  // double as the literal the test later compares against.
  s += "<scan instrumentConfigurationRef=\"LCQ\">\n<cvParam cvRef=\"MS\" accession=\"MS:1000016\" name=\"scan time\" value=\"" +
       std::to_string(minutes) + "\" unitAccession=\"MS:1000038\" unitName=\"minute\"/>\n";
  // This 100–900 window is what the test expects back as the experiment's low and high limits.
  s += "<scanWindowList count=\"1\"><scanWindow><cvParam cvRef=\"MS\" accession=\"MS:1000501\" name=\"scan m/z lower limit\" value=\"100\"/>"
       "<cvParam cvRef=\"MS\" accession=\"MS:1000500\" name=\"scan m/z upper limit\" value=\"900\"/></scanWindow></scanWindowList>\n";
  s += "</scan>\n</spectrumDescription>\n<binaryDataArrayList count=\"2\">\n";
  // Two arrays go out in a fixed order: pass 0 is the m/z array and pass 1 the intensity array.
  // Each encodedLength is the length of its Base64 text.
  for (int a = 0; a < 2; ++a) {
    const std::string text = Array64(a == 0 ? mz : y);
    s += "<binaryDataArray encodedLength=\"" + std::to_string(text.size()) + "\">\n";
    s += "<cvParam cvRef=\"MS\" accession=\"MS:1000523\" name=\"64-bit float\" value=\"\"/>\n";
    s += "<cvParam cvRef=\"MS\" accession=\"MS:1000576\" name=\"no compression\" value=\"\"/>\n";
    s += a == 0 ? "<cvParam cvRef=\"MS\" accession=\"MS:1000514\" name=\"m/z array\" value=\"\"/>\n"
                : "<cvParam cvRef=\"MS\" accession=\"MS:1000515\" name=\"intensity array\" value=\"\"/>\n";
    s += "<binary>" + text + "</binary>\n</binaryDataArray>\n";
  }
  return s + "</binaryDataArrayList>\n</spectrum>\n";
}

TEST(MzmlVersion10, SpectrumDescriptionAndIonSelection) {
  const auto dir = testing::ScratchDir("mzml10");
  const std::string precursor =
      "<precursorList count=\"1\"><precursor spectrumRef=\"S0\"><ionSelection>"
      "<cvParam cvRef=\"MS\" accession=\"MS:1000040\" name=\"m/z\" value=\"445.34\"/>"
      "<cvParam cvRef=\"MS\" accession=\"MS:1000041\" name=\"charge state\" value=\"2\"/>"
      "<cvParam cvRef=\"MS\" accession=\"MS:1000042\" name=\"intensity\" value=\"120053\"/>"
      "</ionSelection><activation><cvParam cvRef=\"MS\" accession=\"MS:1000045\" name=\"collision energy\" value=\"35\"/>"
      "</activation></precursor></precursorList>\n";
  // The ion-trap analyzer in the only instrument configuration is what the test expects to turn
  // into the trap scan types.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<mzML xmlns=\"http://psi.hupo.org/schema_revision/mzML_1.0.0\" version=\"1.0\" id=\"tiny1\">\n"
      "<instrumentConfigurationList count=\"1\"><instrumentConfiguration id=\"LCQ\"><componentList count=\"1\">"
      "<analyzer order=\"1\"><cvParam cvRef=\"MS\" accession=\"MS:1000082\" name=\"quadrupole ion trap\" value=\"\"/>"
      "</analyzer></componentList></instrumentConfiguration></instrumentConfigurationList>\n"
      "<run id=\"Exp01\" instrumentRef=\"LCQ\">\n<spectrumList count=\"2\">\n";
  // This survey scan has no TIC term. Its intensities sum to 10 + 1200 + 30 = 1240, the total ion
  // current the test expects the reader to compute.
  text += Spectrum10(0, 1, 5.89, {200.5, 445.34, 600.25}, {10, 1200, 30}, "");
  text += Spectrum10(1, 2, 5.90, {120.1, 427.33}, {5, 77}, precursor);
  text += "</spectrumList>\n</run>\n</mzML>\n";
  // The temporary stream is flushed and closed at the end of this statement, before Open reads the
  // file.
  std::ofstream(dir / "tiny.mzML", std::ios::binary) << text;

  const auto file = DataFile::Open(dir / "tiny.mzML");
  // gtest evaluates the streamed message only when the check fails, so front() is called only when
  // the list is non-empty.
  EXPECT_TRUE(file->Warnings().empty()) << file->Warnings().front();
  const Sample& s = file->GetSample(0);
  EXPECT_EQ(s.Name(), "Exp01");
  ASSERT_EQ(s.Experiments().size(), 2u);
  EXPECT_EQ(s.Experiments()[0].scan_type, scan_type::kTrapFullScan);
  EXPECT_EQ(s.Experiments()[1].scan_type, scan_type::kTrapProductIon);
  // No data-dependent setting is written here, so the product-ion experiment keeps setting 0.
  EXPECT_EQ(s.Experiments()[1].scan_setting, 0);
  EXPECT_EQ(s.Experiments()[1].polarity, Polarity::kNegative);
  EXPECT_DOUBLE_EQ(s.Experiments()[1].low_limit, 100.0);
  EXPECT_DOUBLE_EQ(s.Experiments()[1].high_limit, 900.0);
  // Experiment 1 in cycle 0 is the MS2 scan, which falls in the cycle opened by the survey at
  // index 0. Its values come from the <ionSelection> and <activation> terms of the 1.0 precursor.
  const CycleValues v = s.GetCycleValues(1, 0);
  EXPECT_DOUBLE_EQ(v.time_minutes, 5.90);
  EXPECT_DOUBLE_EQ(v.precursor_mz, 445.34);
  EXPECT_EQ(v.charge, 2);
  EXPECT_DOUBLE_EQ(v.precursor_intensity, 120053);
  EXPECT_DOUBLE_EQ(v.collision_energy, 35);
  EXPECT_EQ(file->ReadSpectrum(0, 1)->mz, (std::vector<double>{120.1, 427.33}));
  EXPECT_TRUE(s.Scans()[0].centroided);
  EXPECT_DOUBLE_EQ(s.Scans()[0].total_ion_current, 1240);  // computed: the file gives none
}

}  // namespace
}  // namespace velmora::data
