// The spectrum-header tree against a general XML DOM (pugixml) as the oracle: the
// same elements, in the same order, with the same attributes and values, on every
// spectrum header of the real runs and on hand-made texts; and the texts a DOM
// refuses are refused.

#include "header_tree.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "test_support.h"

namespace velmora::data {
namespace {

// Prints a tree as "name(a=v,b=w)[children]" so two trees compare as text.
std::string Print(const HeaderTree::Node& node) {
  std::string out(node.name());
  out += "(";
  for (auto a = node.first_attribute(); a; a = a.next_attribute()) {
    out += std::string(a.name()) + "=" + std::string(a.value()) + ",";
  }
  out += ")[";
  for (auto child : node.children()) out += Print(child);
  return out + "]";
}

std::string Print(const pugi::xml_node& node) {
  std::string out(node.name());
  out += "(";
  for (auto a = node.first_attribute(); a; a = a.next_attribute()) {
    out += std::string(a.name()) + "=" + std::string(a.value()) + ",";
  }
  out += ")[";
  for (auto child : node.children()) {
    if (child.type() == pugi::node_element) out += Print(child);
  }
  return out + "]";
}

std::string Oracle(std::string text) {
  pugi::xml_document doc;
  if (!doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return "refused";
  return Print(doc.document_element());
}

std::string Ours(const std::string& text) {
  HeaderTree tree;
  std::string error;
  if (!tree.Parse(text, error)) return "refused";
  return Print(tree.Root());
}

TEST(HeaderTree, EverySpectrumHeaderOfTheRealRunReadsAsTheDomReadsIt) {
  const std::string text = testing::Slurp(testing::DataPath("qexactive_dda_metabolomics.mzML"));
  size_t headers = 0;
  for (size_t pos = text.find("<spectrum "); pos != std::string::npos; pos = text.find("<spectrum ", pos + 1)) {
    const size_t cut = text.find("<binaryDataArrayList", pos);
    ASSERT_NE(cut, std::string::npos);
    const std::string header = text.substr(pos, cut - pos) + "</spectrum>";
    ASSERT_EQ(Ours(header), Oracle(header)) << "header at byte " << pos;
    ++headers;
  }
  EXPECT_EQ(headers, 425u);
}

TEST(HeaderTree, HandMadeTextsReadOrAreRefusedAsTheDomDoes) {
  const char* cases[] = {
      "<a/>",
      "<a x='1' y = \"2\"><b/><c z=\"3\"></c ><b q=\"&lt;&amp;&gt;&quot;&apos;\"/></a>",
      "<a v=\"tab\there&#10;line&#x41;\r\nend\"/>",
      "<a><!-- <b/> --><?pi x?><![CDATA[<c/>]]><d/></a>",
      "<a v=\"&unknown; &#x20AC; &\"/>",
      "<a><b></a>",
      "<a><b/>",
      "<a v=\"x<y\"/>",
      "<a v=x/>",
      "<a v/>",
      "</a>",
      "<a v=\"unterminated/>",
  };
  for (const char* text : cases) {
    EXPECT_EQ(Ours(text), Oracle(text)) << text;
  }
}

TEST(HeaderTree, RefusesWhatAReaderMustNotFollow) {
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<a>";
  for (int i = 0; i < 100; ++i) deep += "</a>";
  // A spectrum header has one root; a second one is damage, not a second spectrum.
  for (const std::string& text : {deep, std::string("<a><!DOCTYPE a [<!ENTITY x \"y\">]></a>"), std::string("<a/><b/>")}) {
    HeaderTree tree;
    std::string error;
    EXPECT_FALSE(tree.Parse(text, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace velmora::data
