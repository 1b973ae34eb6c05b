// An export of every bundled run, read with the format's own rules rather than with
// our reader: it passes the mzML 1.1 schema (xmllint with the indexed-mzML XSD), and,
// where OpenMS's FileInfo is installed, its semantic validation finds nothing the
// source's own validation does not. Term by term, an exported spectrum or
// chromatogram says nothing its source did not (no default passed off as the source's
// word), and every binary array of the source is there with its terms and unit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

using testing::DataPath;
using testing::ScratchDir;
using testing::Slurp;

// How an array is stored (value type, compression): a writer's choice, not what the
// array holds.
bool IsEncoding(const std::string& accession) {
  static const std::set<std::string> kEncoding = {
      "MS:1000519", "MS:1000520", "MS:1000521", "MS:1000522", "MS:1000523", "MS:1001479", "MS:1000574",
      "MS:1000576", "MS:1002312", "MS:1002313", "MS:1002314", "MS:1002746", "MS:1002747", "MS:1002748"};
  return kEncoding.contains(accession);
}

// One spectrum or chromatogram as the file words it.
struct Worded {
  std::string id;
  std::set<std::string> terms;                  // accessions of its terms outside its arrays
  std::multiset<std::set<std::string>> arrays;  // per array: "accession value unit" of each term, encoding left out
};

class MzmlTerms {
 public:
  explicit MzmlTerms(const std::filesystem::path& path) {
    const auto loaded = doc_.load_file(path.c_str());
    EXPECT_TRUE(loaded) << path << ": " << loaded.description();
    for (const auto& group : doc_.select_nodes("//referenceableParamGroupList/referenceableParamGroup")) {
      groups_[group.node().attribute("id").as_string()] = group.node();
    }
  }
  std::vector<Worded> Elements(const char* xpath) const {
    std::vector<Worded> out;
    for (const auto& node : doc_.select_nodes(xpath)) {
      Worded w;
      w.id = node.node().attribute("id").as_string();
      Walk(node.node(), w);
      out.push_back(std::move(w));
    }
    return out;
  }

 private:
  // The cvParams of `node` itself, its parameter groups expanded.
  template <class F>
  void Params(const pugi::xml_node& node, F&& take) const {
    for (const auto& child : node.children()) {
      const std::string name = child.name();
      if (name == "cvParam") take(child);
      if (name == "referenceableParamGroupRef") {
        const auto it = groups_.find(child.attribute("ref").as_string());
        if (it != groups_.end()) Params(it->second, take);
      }
    }
  }
  void Walk(const pugi::xml_node& node, Worded& w) const {
    Params(node, [&](const pugi::xml_node& p) { w.terms.insert(p.attribute("accession").as_string()); });
    for (const auto& child : node.children()) {
      if (std::string(child.name()) != "binaryDataArrayList") {
        Walk(child, w);
        continue;
      }
      for (const auto& array : child.children("binaryDataArray")) {
        std::set<std::string> terms;
        bool time = false;
        Params(array, [&](const pugi::xml_node& p) { time = time || std::string(p.attribute("accession").as_string()) == "MS:1000595"; });
        Params(array, [&](const pugi::xml_node& p) {
          const std::string accession = p.attribute("accession").as_string();
          if (IsEncoding(accession)) return;
          // Times are written in minutes whatever unit the source used.
          const std::string unit = time ? "" : p.attribute("unitAccession").as_string();
          terms.insert(accession + " " + p.attribute("value").as_string() + " " + unit);
        });
        w.arrays.insert(terms);
      }
    }
  }

  pugi::xml_document doc_;
  std::map<std::string, pugi::xml_node> groups_;
};

std::string Show(const std::set<std::string>& terms) {
  std::string s;
  for (const auto& t : terms) s += (s.empty() ? "" : "; ") + t;
  return "{" + s + "}";
}

// Every element of `exported` (in the source's order) says nothing `source` does not,
// and has exactly the source's arrays.
void ExpectSameWords(const std::vector<Worded>& source, const std::vector<Worded>& exported, const char* what) {
  ASSERT_EQ(source.size(), exported.size()) << what;
  for (size_t i = 0; i < source.size(); ++i) {
    SCOPED_TRACE(std::string(what) + " " + std::to_string(i) + " (" + source[i].id + ")");
    EXPECT_EQ(exported[i].id, source[i].id);
    std::set<std::string> added;
    std::set_difference(exported[i].terms.begin(), exported[i].terms.end(), source[i].terms.begin(),
                        source[i].terms.end(), std::inserter(added, added.end()));
    EXPECT_TRUE(added.empty()) << "terms the source does not state: " << Show(added);
    std::string want, got;
    for (const auto& a : source[i].arrays) want += Show(a) + "\n";
    for (const auto& a : exported[i].arrays) got += Show(a) + "\n";
    ASSERT_EQ(got, want) << "binary arrays";
  }
}

// A command's exit status and what it printed (both streams).
std::pair<int, std::string> RunCommand(const std::string& command, const std::filesystem::path& out) {
  const int status = std::system((command + " > '" + out.string() + "' 2>&1").c_str());
  return {status, Slurp(out)};
}

// FileInfo's findings of a file: its error lines (the semantic validation's among them).
std::set<std::string> FileInfoErrors(const std::filesystem::path& file, const std::filesystem::path& out) {
  const auto [status, text] = RunCommand("FileInfo -v -in '" + file.string() + "'", out);
  std::set<std::string> errors;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("rror") == std::string::npos) continue;
    // A line naming the file names it by its path, which differs between the two.
    if (const size_t at = line.find(file.string()); at != std::string::npos) line.replace(at, file.string().size(), "FILE");
    errors.insert(line);
  }
  return errors;
}

bool FileInfoInstalled() { return std::system("command -v FileInfo > /dev/null 2>&1") == 0; }

class ExportValidity : public ::testing::TestWithParam<const char*> {};

TEST_P(ExportValidity, ExportPassesTheSchemaAndSaysOnlyWhatTheSourceSays) {
  const std::string name = GetParam();
  const auto dir = ScratchDir(std::string("export_validity_") + name);
  const auto source = DataPath(name);
  // Straight from the run, and as a user goes: imported, then exported from the .vdat.
  const auto run = DataFile::Open(source);
  ExportMzml(*run, 0, dir / "direct.mzML");
  AppendSample(*run, 0, dir / "run.vdat");
  ExportMzml(*DataFile::Open(dir / "run.vdat"), 0, dir / "export.mzML");
  EXPECT_EQ(Slurp(dir / "export.mzML"), Slurp(dir / "direct.mzML")) << "the .vdat lost something the export writes";

  const std::string xsd = std::string(VELMORA_SOURCE_DIR) + "/../shared/tools/badinput/mzML_idx_1_10.xsd";
  const auto [status, said] =
      RunCommand("xmllint --noout --schema '" + xsd + "' '" + (dir / "export.mzML").string() + "'", dir / "xmllint.txt");
  EXPECT_EQ(status, 0) << said;

  const MzmlTerms from(source);
  const MzmlTerms exported(dir / "export.mzML");
  ExpectSameWords(from.Elements("//spectrumList/spectrum"), exported.Elements("//spectrumList/spectrum"), "spectrum");
  ExpectSameWords(from.Elements("//chromatogramList/chromatogram"),
                  exported.Elements("//chromatogramList/chromatogram"), "chromatogram");

  if (!FileInfoInstalled()) {
    std::cout << "FileInfo (Debian package topp) is not installed: the semantic check was left out\n";
    return;
  }
  const auto source_errors = FileInfoErrors(source, dir / "fileinfo_source.txt");
  for (const auto& e : FileInfoErrors(dir / "export.mzML", dir / "fileinfo_export.txt")) {
    EXPECT_TRUE(source_errors.contains(e)) << "FileInfo on the export: " << e;
  }
}

INSTANTIATE_TEST_SUITE_P(BundledRuns, ExportValidity, ::testing::ValuesIn(testing::kBundledRuns), testing::RunTestName);

}  // namespace
}  // namespace velmora::data
