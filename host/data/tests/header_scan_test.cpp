// The spectrum-header scan against a general XML DOM (pugixml) as the oracle: on every
// spectrum header of every bundled run and on hand-made texts, the scan finds the
// same values in the same places as the DOM's child-by-name navigation does, decodes
// them as the DOM does, and refuses the texts the DOM refuses. Then the scan metadata
// the reader builds from it, against an independent read of the same files.

#include "header_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <pugixml.hpp>

#include "test_support.h"
#include "velmora/host/data/data_file.h"

namespace velmora::data {
namespace {

// Keeps every parameter at every place, so the scan reports everything the unfiltered DOM reading
// reports.
Keep KeepAll(ParamPlace, std::string_view) { return Keep::kAll; }

// A group reference as a marker parameter, so that its place in the order shows.
const SpectrumHeader::ExpandGroup kMarkGroup = [](std::string_view ref, std::vector<Param>& out) {
  // Written in the same shape as DomParams writes a group reference (accession "group", value the
  // ref), so both sides print it alike and in the same position.
  out.push_back({"group", ref, {}, {}, {}});
};

// Each parameter prints as accession|value|unit|unit_name|name; for example, a cvParam with
// accession MS:1000511, value 2 and name "ms level" prints as "[MS:1000511|2|||ms level;]".
std::string Print(const std::vector<Param>& params) {
  std::string out = "[";
  for (const Param& p : params) {
    out += std::string(p.accession) + "|" + std::string(p.value) + "|" + std::string(p.unit) + "|" +
           std::string(p.unit_name) + "|" + std::string(p.name) + ";";
  }
  return out + "]";
}

// An absent value prints as none and an empty one as '', so a missing attribute and an empty
// attribute do not compare equal.
std::string Print(const std::optional<std::string_view>& v) { return v ? "'" + std::string(*v) + "'" : "none"; }

// Writes the scan's reading in exactly the layout Oracle writes, so a single string comparison
// checks every field.
std::string Ours(const std::string& text) {
  SpectrumHeader header;
  std::string error;
  // A refusal prints the same word Oracle uses, so the two readers must agree on which texts they
  // refuse.
  if (!header.Read(text, KeepAll, kMarkGroup, error)) return "refused";
  std::string out = "id=" + std::string(header.id) + " length=" + std::string(header.default_array_length) +
                    " filter=" + Print(header.filter) + " params=" + Print(header.params) +
                    " description=" + Print(header.description_params);
  for (const auto& scan : header.scans) {
    out += "\nscan";
    // An absent scan prints a bare "scan", as Oracle does for a null node; the comparison holds
    // only if header.scans lists the same three places in the same order as Oracle's scan loop.
    if (!scan.present) continue;
    out += " configuration=" + Print(scan.configuration) + " filter=" + Print(scan.filter) + Print(scan.params);
    for (size_t w = 0; w < scan.window_starts.size(); ++w) {
      // Windows are stored flat, and window_starts holds each window's first index; a window ends
      // where the next one starts, and the last ends at the end of window_params. For example,
      // starts {0, 1} over 3 parameters give windows [0,1) and [1,3).
      const size_t end = w + 1 < scan.window_starts.size() ? scan.window_starts[w + 1] : scan.window_params.size();
      out += " window" + Print(std::vector<Param>(scan.window_params.begin() + scan.window_starts[w],
                                                  scan.window_params.begin() + static_cast<ptrdiff_t>(end)));
    }
  }
  // Precursors share one array and carry a from_description flag; two passes print the spectrum's
  // own list first and the description's list second, matching Oracle's two lists.
  for (bool in_description : {false, true}) {
    out += "\nprecursors";
    for (size_t k = 0; k < header.precursor_count; ++k) {
      const auto& p = header.precursors[k];
      if (p.from_description != in_description) continue;
      out += " ref=" + std::string(p.spectrum_ref) + " external=" + std::string(p.external_spectrum_id) +
             " isolation=" + Print(p.isolation) + " ion=" + Print(p.Ion()) + " activation=" + Print(p.activation);
    }
  }
  return out;
}

// The DOM's reading, with the same child-by-name rules the reader always used.
std::vector<Param> DomParams(const pugi::xml_node& node) {
  // Only direct cvParam and referenceableParamGroupRef children are read, in document order;
  // userParams and deeper elements are skipped.
  std::vector<Param> out;
  for (auto c : node.children()) {
    if (std::string_view(c.name()) == "cvParam") {
      out.push_back({c.attribute("accession").value(), c.attribute("value").value(), c.attribute("unitAccession").value(),
                     c.attribute("unitName").value(), c.attribute("name").value()});
    } else if (std::string_view(c.name()) == "referenceableParamGroupRef") {
      out.push_back({"group", c.attribute("ref").value(), {}, {}, {}});
    }
  }
  return out;
}

// The first direct userParam named "filter string" wins, and later ones are ignored.
std::optional<std::string_view> DomFilter(const pugi::xml_node& node) {
  for (auto u : node.children("userParam")) {
    if (std::string_view(u.attribute("name").value()) == "filter string") return u.attribute("value").value();
  }
  return std::nullopt;
}

std::string Oracle(std::string text) {
  pugi::xml_document doc;
  // Parsing in place rewrites the buffer, which is why text is taken by value.
  if (!doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return "refused";
  const auto spectrum = doc.document_element();
  // A missing child is a null node in pugixml, and a null node yields no children or attributes;
  // chained child() calls stay null, so a spectrum without a description prints "[]".
  const auto description = spectrum.child("spectrumDescription");
  std::string out = "id=" + std::string(spectrum.attribute("id").value()) +
                    " length=" + std::string(spectrum.attribute("defaultArrayLength").value()) +
                    " filter=" + Print(DomFilter(spectrum)) + " params=" + Print(DomParams(spectrum)) +
                    " description=" + Print(DomParams(description));
  // There are three fixed places for a scan, and only the first scan of each is read: the
  // spectrum's scanList, the description's scanList, and a scan placed directly in the
  // description.
  for (const auto& scan : {spectrum.child("scanList").child("scan"), description.child("scanList").child("scan"),
                           description.child("scan")}) {
    out += "\nscan";
    if (!scan) continue;
    const auto configuration = scan.attribute("instrumentConfigurationRef");
    out += " configuration=" +
           Print(configuration ? std::optional<std::string_view>(configuration.value()) : std::nullopt) +
           " filter=" + Print(DomFilter(scan)) + Print(DomParams(scan));
    // Only the windows of the first scanWindowList are read; the second list in the mzML 1.0 case
    // does not count.
    for (auto window : scan.child("scanWindowList").children("scanWindow")) out += " window" + Print(DomParams(window));
  }
  // Only the first precursorList of the spectrum and the first of the description are read; the
  // second list in the first hand-made case is ignored.
  for (const auto& list : {spectrum.child("precursorList"), description.child("precursorList")}) {
    out += "\nprecursors";
    for (auto p : list.children("precursor")) {
      // The ion is looked up from the newest form back to the oldest. In the mzML 1.0 case an
      // ionSelection holds both its own value 5 and a selectedIon with 6, and the selectedIon, 6,
      // is taken.
      auto ion = p.child("selectedIonList").child("selectedIon");
      if (!ion) ion = p.child("ionSelection").child("selectedIon");
      // If neither list form has a selectedIon, the ionSelection element itself carries the ion's
      // parameters.
      if (!ion) ion = p.child("ionSelection");
      out += " ref=" + std::string(p.attribute("spectrumRef").value()) +
             " external=" + std::string(p.attribute("externalSpectrumID").value()) +
             " isolation=" + Print(DomParams(p.child("isolationWindow"))) + " ion=" + Print(DomParams(ion)) +
             " activation=" + Print(DomParams(p.child("activation")));
    }
  }
  return out;
}

TEST(HeaderScan, EverySpectrumHeaderOfEveryBundledRunReadsAsTheDomReadsIt) {
  size_t headers = 0;
  for (const char* run : testing::kBundledRuns) {
    const std::string text = testing::Slurp(testing::DataPath(run));
    // The trailing space keeps "<spectrumList" and "<spectrumDescription" from matching.
    for (size_t pos = text.find("<spectrum "); pos != std::string::npos; pos = text.find("<spectrum ", pos + 1)) {
      size_t cut = text.find("<binaryDataArrayList", pos);
      const size_t end = text.find("</spectrum>", pos);
      ASSERT_NE(end, std::string::npos);
      // The header is cut before the arrays and closed by hand; a spectrum without arrays is taken
      // whole, where 11 is the length of "</spectrum>". When no array list is found, cut is npos
      // and the second branch applies.
      const std::string header = cut < end ? text.substr(pos, cut - pos) + "</spectrum>" : text.substr(pos, end + 11 - pos);
      // The test stops at the first disagreement and reports the run and byte offset.
      ASSERT_EQ(Ours(header), Oracle(header)) << run << ", header at byte " << pos;
      ++headers;
    }
  }
  // Pins the total number of spectra across the bundled runs, so a skipped run or header fails the
  // test.
  EXPECT_EQ(headers, 1389u);
}

TEST(HeaderScan, HandMadeHeadersReadOrAreRefusedAsTheDomDoes) {
  // Each case is compared whole against the DOM, including the cases the DOM refuses.
  const char* cases[] = {
      // The first of each element counts; every window and precursor of the chosen list.
      "<spectrum id='s&amp;1' defaultArrayLength=' 12'>"
      "<cvParam accession='MS:1000511' value='2'/><referenceableParamGroupRef ref='g1'/>"
      "<userParam name='other' value='x'/><userParam name='filter&#32;string' value='a &gt; b'/>"
      "<userParam name='filter string' value='second'/>"
      "<scanList><cvParam accession='MS:1000795'/></scanList>"
      "<scanList><scan instrumentConfigurationRef='IC2'><cvParam accession='MS:1000016' value='1'/></scan></scanList>"
      "<precursorList><precursor spectrumRef='a'>"
      "<isolationWindow><cvParam accession='MS:1000827' value='100'/></isolationWindow>"
      "<isolationWindow><cvParam accession='MS:1000827' value='200'/></isolationWindow>"
      "<selectedIonList><selectedIon><cvParam accession='MS:1000744' value='\t100.5\r\n'/></selectedIon>"
      "<selectedIon><cvParam accession='MS:1000744' value='7'/></selectedIon></selectedIonList>"
      "<activation><cvParam accession='MS:1000133' name='CID'/><cvParam accession='MS:1000045' value='30'/></activation>"
      "</precursor><precursor externalSpectrumID='x'><ionSelection><cvParam accession='MS:1000744' value='5'/>"
      "</ionSelection></precursor></precursorList>"
      "<precursorList><precursor spectrumRef='ignored'/></precursorList></spectrum>",
      // mzML 1.0: scan details and precursors in <spectrumDescription>.
      "<spectrum id='a' defaultArrayLength='3'><spectrumDescription><cvParam accession='MS:1000127'/>"
      "<scan><cvParam accession='MS:1000016' value='60' unitName='second'/>"
      "<scanWindowList><scanWindow><cvParam accession='MS:1000501' value='50'/></scanWindow>"
      "<scanWindow><cvParam accession='MS:1000500' value='500'/></scanWindow></scanWindowList>"
      "<scanWindowList><scanWindow><cvParam accession='MS:1000501' value='1'/></scanWindow></scanWindowList></scan>"
      "<precursorList><precursor><ionSelection><cvParam accession='MS:1000744' value='5'/>"
      "<selectedIon><cvParam accession='MS:1000744' value='6'/></selectedIon></ionSelection></precursor>"
      "</precursorList></spectrumDescription><cvParam accession='MS:1000511' value='1'/></spectrum>",
      // Parameters deeper than the reader looks are not the scan's.
      "<spectrum><scanList><scan><other><cvParam accession='MS:1000016' value='9'/></other></scan></scanList>"
      "<cvParam accession='MS:1000511' value='1'><cvParam accession='MS:1000130'/></cvParam></spectrum>",
      // Parameters as writers write them (one space, double quotes) next to the ways
      // that leave the quick reading of a parameter tag for the general one: single
      // quotes or other white space partway through a tag, references in values, an
      // attribute written twice, a tag with children.
      "<spectrum id=\"s\"><cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" value=\"2\"/>"
      "<cvParam cvRef=\"MS\" accession=\"MS:1000504\" value='1.5' unitAccession=\"MS:1000040\" unitName=\"m/z\"/>"
      "<cvParam cvRef=\"MS\"\taccession=\"MS:1000505\"\r\n value=\"7\" unitName=\"a &amp; b\" />"
      "<cvParam accession=\"MS:1000285\" value=\"1\" name=\"&#x41;&lt;\" cvRef=\"MS\"/>"
      "<userParam name=\"filter&#32;string\" name=\"other\" value=\"a &gt; b\" value=\"c\" type=\"xsd:string\"/>"
      "<userParam name=\"filter string\" value=\"second\" type=\"xsd:string\"/>"
      "<scanList count=\"1\"><scan><userParam value=\"v\" name='filter string' type=\"xsd:string\"/>"
      "<cvParam cvRef=\"MS\" accession=\"MS:1000016\" value=\"3\" unitName=\"minute\"><b/></cvParam>"
      "</scan></scanList></spectrum>",
      "<spectrum><cvParam cvRef=\"MS\" accession=MS:1000511 value=\"2\" name=\"ms level\"/></spectrum>",
      "<spectrum><cvParam cvRef=\"MS\" accession=\"MS:1000511\" value=\"2\" name=\"ms level\" / ></spectrum>",
      "<spectrum><userParam name=\"filter string\" value=\"2\" type\"xsd:string\"/></spectrum>",
      "<spectrum><cvParam cvRef=\"MS\" accession=\"MS:1000511\" value=\"2\" name=\"ms level/></spectrum>",
      "<spectrum x='1' y = \"2\"><b/><c z=\"3\"></c ><b q=\"&lt;&amp;&gt;&quot;&apos;\"/></spectrum>",
      "<spectrum id=\"tab\there&#10;line&#x41;\r\nend\"/>",
      "<spectrum><!-- <scanList/> --><?pi x?><![CDATA[<c/>]]><d/></spectrum>",
      "<spectrum id=\"&unknown; &#x20AC; &\"/>",
      "<spectrum><b></spectrum>",
      "<spectrum><b/>",
      "<spectrum id=\"x<y\"/>",
      "<spectrum v=x/>",
      "<spectrum v/>",
      "</spectrum>",
      "<spectrum v=\"unterminated/>",
      "<spectrum><cvParam accession='MS:1000511' value='1' <b/></spectrum>",
      "<spectrum><scanList><scan instrumentConfigurationRef='a></scan></scanList></spectrum>",
      "<spectrum><!-- unterminated </spectrum>",
      "<spectrum><",
  };
  for (const char* text : cases) {
    EXPECT_EQ(Ours(text), Oracle(text)) << text;
  }
}

TEST(HeaderScan, RefusesWhatAReaderMustNotFollow) {
  // Builds 100 nested scanList elements, which the scan must refuse even though the text is well
  // formed.
  std::string deep = "<spectrum>";
  for (int i = 0; i < 100; ++i) deep += "<scanList>";
  for (int i = 0; i < 100; ++i) deep += "</scanList>";
  deep += "</spectrum>";
  // A spectrum header has one root; a second one is damage, not a second spectrum.
  for (const std::string& text : {deep, std::string("<spectrum><!DOCTYPE a [<!ENTITY x \"y\">]></spectrum>"),
                                  std::string("<spectrum/><spectrum/>"), std::string()}) {
    SpectrumHeader header;
    std::string error;
    EXPECT_FALSE(header.Read(text, KeepAll, kMarkGroup, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

// Damaged headers: every truncation of a real one, and many with a few bytes changed,
// inserted or cut. Each is read from a buffer of exactly its size (so that a read
// past the end shows under the address sanitizer), and the scan either reads it or
// refuses it with a reason, as the DOM decides for the truncations.
TEST(HeaderScan, DamagedHeadersAreReadOrRefusedWithoutReadingPastThem) {
  // The damage is drawn from this one run's headers only.
  const std::string text = testing::Slurp(testing::DataPath("qexactive_dda_metabolomics.mzML"));
  std::vector<std::string> headers;
  for (size_t pos = text.find("<spectrum "); pos != std::string::npos && headers.size() < 50;
       pos = text.find("<spectrum ", pos + 1)) {
    // Takes at most the first 50 headers, each cut before its arrays.
    headers.push_back(text.substr(pos, text.find("<binaryDataArrayList", pos) - pos) + "</spectrum>");
  }
  // One header object is reused for every read, so each read starts from an object that still
  // holds an earlier result.
  SpectrumHeader header;
  auto read = [&](const std::string& damaged) {
    // The buffer has exactly the header's size and no terminator, so a byte read past the end
    // falls outside the allocation, where the address sanitizer sees it.
    const auto exact = std::make_unique<char[]>(damaged.size());
    std::memcpy(exact.get(), damaged.data(), damaged.size());
    std::string error;
    const bool ok = header.Read(std::string_view(exact.get(), damaged.size()), KeepAll, kMarkGroup, error);
    // A read must succeed exactly when it leaves the error empty, and a refusal must always give a
    // reason.
    EXPECT_EQ(ok, error.empty()) << damaged;
    return ok;
  };
  const std::string& first = headers.front();
  // Every prefix, from the empty one to all but the last byte, must be accepted exactly when
  // pugixml accepts it.
  for (size_t cut = 0; cut < first.size(); ++cut) {
    const std::string prefix = first.substr(0, cut);
    EXPECT_EQ(read(prefix), Oracle(prefix) != "refused") << "cut at " << cut;
  }
  // A fixed seed gives the same damaged texts on every run.
  std::mt19937 random(20261215);
  // The replacement bytes are XML markup and reference characters, chosen to break tags, quotes
  // and references rather than text.
  const std::string_view bytes = "<>/=\"' &;#x!-?[]Aa\t\n";
  for (int round = 0; round < 20000; ++round) {
    std::string damaged = headers[random() % headers.size()];
    // Each round applies one to four edits.
    for (int edit = 0, edits = 1 + static_cast<int>(random() % 4); edit < edits; ++edit) {
      // The position ranges up to the size, so an insert can append; a replace or erase at the
      // size does nothing.
      const size_t at = random() % (damaged.size() + 1);
      const char byte = bytes[random() % bytes.size()];
      // There are four kinds of edit: replace a byte, truncate, insert a byte, and erase 0 to 39
      // bytes, with std::string::erase stopping at the end.
      switch (random() % 4) {
        case 0: if (at < damaged.size()) damaged[at] = byte; break;
        case 1: damaged.resize(at); break;
        case 2: damaged.insert(at, 1, byte); break;
        default: if (at < damaged.size()) damaged.erase(at, random() % 40); break;
      }
    }
    // No oracle is used here; a read only has to stay inside the buffer and keep its result and
    // error consistent.
    read(damaged);
  }
}

// The reader's scan metadata of every spectrum of every bundled run, against a plain
// DOM read of each whole <spectrum> element written here.
TEST(HeaderScan, EveryScanOfEveryBundledRunHasTheMetadataTheFileStates) {
  // Returns the first direct cvParam with that accession, or a null node, whose value reads as
  // empty or 0.
  auto param = [](const pugi::xml_node& node, const char* accession) -> pugi::xml_node {
    return node.find_child_by_attribute("cvParam", "accession", accession);
  };
  size_t checked = 0;
  for (const char* run : testing::kBundledRuns) {
    SCOPED_TRACE(run);
    const std::string text = testing::Slurp(testing::DataPath(run));
    std::shared_ptr<const DataFile> file;
    try {
      // A run that fails to open or has no samples is skipped, so checked counts only the spectra
      // of runs that open.
      file = DataFile::Open(testing::DataPath(run));
    } catch (const std::exception&) {
      continue;  // a run without spectra (detector traces only)
    }
    if (file->SampleCount() == 0) continue;
    const auto& scans = file->GetSample(0).Scans();
    size_t index = 0;
    // The n-th <spectrum> in the text is paired with scans[n], so the reader must keep the file's
    // order.
    for (size_t pos = text.find("<spectrum "); pos != std::string::npos; pos = text.find("<spectrum ", pos + 1), ++index) {
      const size_t end = text.find("</spectrum>", pos);
      // Here the whole element is parsed, arrays included, and 11 is the length of "</spectrum>".
      std::string element = text.substr(pos, end + 11 - pos);
      pugi::xml_document doc;
      ASSERT_TRUE(doc.load_buffer_inplace(element.data(), element.size()));
      const auto spectrum = doc.child("spectrum");
      ASSERT_LT(index, scans.size());
      const ScanInfo& info = scans[index];
      SCOPED_TRACE(info.native_id);
      EXPECT_EQ(info.native_id, spectrum.attribute("id").value());
      EXPECT_EQ(info.point_count, spectrum.attribute("defaultArrayLength").as_ullong());
      if (auto level = param(spectrum, "MS:1000511")) {
        EXPECT_EQ(info.ms_level, level.attribute("value").as_int());
      }
      if (param(spectrum, "MS:1000129")) {
        EXPECT_EQ(info.polarity, Polarity::kNegative);
      }
      if (param(spectrum, "MS:1000130")) {
        EXPECT_EQ(info.polarity, Polarity::kPositive);
      }
      if (param(spectrum, "MS:1000127")) {
        EXPECT_TRUE(info.centroided);
      }
      if (param(spectrum, "MS:1000128")) {
        EXPECT_FALSE(info.centroided);
      }
      // Total ion current is compared only when the reader marks it as recorded.
      if (auto tic = param(spectrum, "MS:1000285"); tic && info.tic_recorded) {
        EXPECT_EQ(info.total_ion_current, tic.attribute("value").as_double());
      }
      const auto scan = spectrum.child("scanList").child("scan");
      if (auto time = param(scan, "MS:1000016")) {
        const std::string unit = time.attribute("unitName").value();
        const double t = time.attribute("value").as_double();
        // Times are compared in minutes, and any unit other than minute is read as seconds; for
        // example, 90 with unitName second is 1.5.
        EXPECT_NEAR(info.time_minutes, unit == "minute" ? t : t / 60.0, 1e-12);
      }
      if (auto filter = param(scan, "MS:1000512")) {
        EXPECT_EQ(info.description, filter.attribute("value").value());
      }
      // Only the first window is checked: its low bound comes from MS:1000501 and its high bound
      // from MS:1000500.
      if (auto window = scan.child("scanWindowList").child("scanWindow")) {
        ASSERT_TRUE(info.scan_window);
        EXPECT_EQ(info.scan_window->low, param(window, "MS:1000501").attribute("value").as_double());
        EXPECT_EQ(info.scan_window->high, param(window, "MS:1000500").attribute("value").as_double());
      }
      const auto precursor = spectrum.child("precursorList").child("precursor");
      // The reader reports a precursor exactly when the spectrum's own first precursorList has
      // one.
      EXPECT_EQ(info.precursor.has_value(), static_cast<bool>(precursor));
      if (precursor && info.precursor) {
        const auto ion = precursor.child("selectedIonList").child("selectedIon");
        EXPECT_EQ(info.precursor->mz, param(ion, "MS:1000744").attribute("value").as_double());
        if (auto charge = param(ion, "MS:1000041")) {
          EXPECT_EQ(info.precursor->charge, charge.attribute("value").as_int());
        }
        EXPECT_EQ(info.precursor->spectrum_ref, precursor.attribute("spectrumRef").value());
        const auto window = precursor.child("isolationWindow");
        if (auto target = param(window, "MS:1000827")) {
          const double centre = target.attribute("value").as_double();
          ASSERT_TRUE(info.precursor->isolation);
          // The bounds are the target minus the lower offset and plus the upper offset; for
          // example, a target of 500 with offsets of 1 gives 499 to 501. A missing offset reads as
          // 0, so that bound equals the target.
          EXPECT_NEAR(info.precursor->isolation->low, centre - param(window, "MS:1000828").attribute("value").as_double(), 1e-9);
          EXPECT_NEAR(info.precursor->isolation->high, centre + param(window, "MS:1000829").attribute("value").as_double(), 1e-9);
        }
        if (auto energy = param(precursor.child("activation"), "MS:1000045")) {
          EXPECT_EQ(info.precursor->collision_energy, energy.attribute("value").as_double());
        }
      }
      ++checked;
    }
    // Every stored scan was paired with a spectrum in the text, with none left over.
    EXPECT_EQ(index, scans.size());
  }
  // This is the same total the header comparison counts, so no spectrum is missing from the
  // reader's scans.
  EXPECT_EQ(checked, 1389u);
}

}  // namespace
}  // namespace velmora::data
