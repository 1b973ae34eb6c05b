// Detector traces attached to a run: the bundled UV export and small trace files that
// each show one way such a file goes wrong, checked against the run they join.
#include <gtest/gtest.h>

#include <cstring>

#include "binary_codec.h"
#include "test_support.h"
#include "velmora/framework/error.h"
#include "velmora/framework/testing/error_capture.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/detector_traces.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

using testing::DataPath;
using testing::ScratchDir;
using testing::Slurp;
using velmora::testing::ErrorText;

std::string Base64Of(const std::vector<double>& values) {
  return codec::EncodeBase64(reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(double));
}

// A detector export as small as the format allows: one chromatogram of `kind`
// (accession and name) whose time array states `time_unit` ("second" or "minute"),
// or no chromatogram at all when `times` is empty.
std::string TraceMzml(const std::vector<double>& times, const std::vector<double>& values,
                      const std::string& time_unit, const std::string& kind = "MS:1000810\" name=\"mass chromatogram") {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" version=\"1.1.0\">\n"
                  "<run id=\"pump\">\n<userParam name=\"detector\" value=\"Pump\"/>\n"
                  "<userParam name=\"signal_unit\" value=\"bar\"/>\n";
  if (times.empty()) return x + "<chromatogramList count=\"0\">\n</chromatogramList>\n</run>\n</mzML>\n";
  const std::string unit = time_unit == "minute" ? "UO:0000031" : "UO:0000010";
  auto array = [](const std::string& param, const std::vector<double>& v) {
    return "<binaryDataArray><cvParam cvRef=\"MS\" " + param +
           "/><cvParam cvRef=\"MS\" accession=\"MS:1000523\" name=\"64-bit float\"/>"
           "<cvParam cvRef=\"MS\" accession=\"MS:1000576\" name=\"no compression\"/><binary>" +
           Base64Of(v) + "</binary></binaryDataArray>\n";
  };
  x += "<chromatogramList count=\"1\">\n<chromatogram index=\"0\" id=\"\" defaultArrayLength=\"" +
       std::to_string(times.size()) + "\">\n<cvParam cvRef=\"MS\" accession=\"" + kind + "\"/>\n" +
       "<binaryDataArrayList count=\"2\">\n" +
       array("accession=\"MS:1000595\" name=\"time array\" unitAccession=\"" + unit + "\" unitName=\"" + time_unit + "\"",
             times) +
       array("accession=\"MS:1000515\" name=\"intensity array\"", values) +
       "</binaryDataArrayList>\n</chromatogram>\n</chromatogramList>\n</run>\n</mzML>\n";
  return x;
}

std::filesystem::path Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The values of the bundled UV export, decoded here from its text: the second
// <binary> element holds them as 32-bit floats.
std::vector<double> RawUvValues() {
  const std::string text = Slurp(DataPath("uv_280nm_absorbance.mzML"));
  const size_t first = text.find("<binary>");
  const size_t second = text.find("<binary>", first + 1) + 8;
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(codec::DecodeBase64(std::string_view(text).substr(second, text.find("</binary>", second) - second), bytes));
  std::vector<double> values;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    float f;
    std::memcpy(&f, bytes.data() + i, 4);
    values.push_back(f);
  }
  return values;
}

TEST(DetectorTraces, TheBundledUvTraceBecomesChannelOneWithItsUnitThroughAVdat) {
  const auto run = OpenDataFile(DataPath("qexactive_dda_metabolomics.mzML"));
  const auto traces = DetectorTracesFor(*run, {DataPath("uv_280nm_absorbance.mzML")});
  ASSERT_EQ(traces.channels.size(), 1u);
  // The export labels its minutes as seconds; only minutes place it within the run.
  ASSERT_EQ(traces.notes.size(), 1u);
  EXPECT_NE(traces.notes[0].find("labelled seconds but read as minutes"), std::string::npos) << traces.notes[0];

  const auto dir = ScratchDir("detector_traces_uv");
  const auto vdat = dir / "run.vdat";
  AppendSample(*run, 0, vdat, {}, {}, traces.channels);
  const auto imported = DataFile::Open(vdat);
  const auto& channels = imported->GetSample(0).AdcChannels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].name, "UV WVL:280 nm");
  EXPECT_EQ(channels[0].unit, "mAU");
  ASSERT_EQ(channels[0].time_minutes.size(), 3301u);
  EXPECT_DOUBLE_EQ(channels[0].time_minutes.front(), 0.0);
  EXPECT_NEAR(channels[0].time_minutes.back(), 11.0, 1e-9);
  EXPECT_EQ(channels[0].value, RawUvValues());
  // The spectra are the run's, untouched by the attachment.
  EXPECT_EQ(imported->GetSample(0).Scans().size(), run->GetSample(0).Scans().size());

  // The unit survives an export to mzML and a second import.
  const auto exported = dir / "run.mzML";
  ExportMzml(*imported, 0, exported);
  const auto again = DataFile::Open(exported);
  ASSERT_EQ(again->GetSample(0).AdcChannels().size(), 1u);
  EXPECT_EQ(again->GetSample(0).AdcChannels()[0].unit, "mAU");
  EXPECT_EQ(again->GetSample(0).AdcChannels()[0].value, channels[0].value);
}

TEST(DetectorTraces, SecondsAreConvertedAndEachFaultyFileIsRefusedInWords) {
  const auto run = OpenDataFile(DataPath("qexactive_dda_metabolomics.mzML"));
  const auto dir = ScratchDir("detector_traces_cases");
  // A pressure trace every 6 s over the first 6 min, in seconds as labelled.
  std::vector<double> seconds, values;
  for (int i = 0; i <= 60; ++i) {
    seconds.push_back(i * 6.0);
    values.push_back(200.0 + i);
  }
  const auto in_seconds = Write(dir / "seconds.mzML", TraceMzml(seconds, values, "second"));
  const auto traces = DetectorTracesFor(*run, {in_seconds.string()});
  ASSERT_EQ(traces.channels.size(), 1u);
  EXPECT_TRUE(traces.notes.empty());
  EXPECT_EQ(traces.channels[0].name, "Pump");
  EXPECT_EQ(traces.channels[0].unit, "bar");
  EXPECT_DOUBLE_EQ(traces.channels[0].time_minutes[10], 1.0);
  EXPECT_DOUBLE_EQ(traces.channels[0].time_minutes.back(), 6.0);

  std::vector<double> late;
  for (double s : seconds) late.push_back(100.0 + s / 60.0);  // minutes 100 to 106, far after the run
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string expected;  // start of "number: description" after the file name
  } cases[] = {
      {"no chromatogram", {Write(dir / "empty.mzML", TraceMzml({}, {}, "second")).string()},
       "the file holds no chromatogram, so there is no detector trace to attach"},
      {"only a total-ion trace",
       {Write(dir / "tic.mzML", TraceMzml(seconds, values, "second", "MS:1000235\" name=\"total ion current chromatogram"))
            .string()},
       "the file holds no detector trace"},
      {"times outside the run, in either unit", {Write(dir / "late.mzML", TraceMzml(late, values, "minute")).string()},
       "the detector trace \"Pump\" runs from 100.000 to 106.000 min, outside the run (3.339 to 4.995 min)"},
      {"a missing file", {(dir / "none.mzML").string()}, "File not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ErrorText([&] { DetectorTracesFor(*run, c.files); });
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }

  // The reader's own refusal of such a file is the error the trace reader recognises,
  // whatever its words; a run without spectra still reads as damaged (321) to a script.
  const auto empty = dir / "empty.mzML";
  try {
    DataFile::Open(empty);
    ADD_FAILURE() << "a file without spectra or chromatograms opened";
  } catch (const NoSpectraError& e) {
    EXPECT_EQ(e.number(), kBadData);
    EXPECT_EQ(e.description(), "Cannot read " + empty.string() + ": the file holds no spectra");
  }

  // A .vdat of two samples: which one would the trace belong to?
  const auto two = dir / "two.vdat";
  AppendSample(*run, 0, two);
  AppendSample(*run, 0, two);
  EXPECT_EQ(ErrorText([&] { DetectorTracesFor(*DataFile::Open(two), {in_seconds.string()}); }),
            "5: Detector traces are attached to a single run; " + two.string() + " holds 2 samples");
}

}  // namespace
}  // namespace velmora::data
