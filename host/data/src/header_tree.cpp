/*
 * Builds a HeaderTree from XML text in one forward pass. The pass jumps from '<' to '<', skips
 * comments, processing instructions and CDATA, and matches each end tag against a stack of open
 * elements. For each start tag it records the name and attributes as views into the text. Elements
 * sit in one flat vector, linked by first_child and next_sibling indices. Each element's
 * attributes are one contiguous range [first_attribute, attribute_end) of attributes_. Parse
 * clears all three containers first, and on failure it reports the byte offset of the construct
 * that stopped it.
 */
#include "header_tree.h"

#include <array>
#include <charconv>

namespace velmora::data {
namespace {

// Parse fails as soon as more than this many elements are open at once.
constexpr size_t kMaxDepth = 64;

// Character classes, looked up once per byte: this loop runs over the header of
// every spectrum of a run when it opens.
enum : uint8_t { kSpace = 1, kNameEnd = 2, kDecode = 4 };
// A kNameEnd byte ends an element or attribute name; any kDecode byte in a value sends it through
// DecodeValue. White space carries both kSpace and kNameEnd.
constexpr auto kClass = [] {
  std::array<uint8_t, 256> c{};
  for (char s : {' ', '\t', '\n', '\r'}) c[static_cast<uint8_t>(s)] |= kSpace | kNameEnd;
  for (char s : {'=', '>', '/'}) c[static_cast<uint8_t>(s)] |= kNameEnd;
  for (char s : {'&', '\t', '\n', '\r'}) c[static_cast<uint8_t>(s)] |= kDecode;
  return c;
}();
uint8_t ClassOf(char c) { return kClass[static_cast<uint8_t>(c)]; }
bool IsSpace(char c) { return (ClassOf(c) & kSpace) != 0; }

// Encodes one code point as 1 to 4 bytes, for example 0xE9 (below 0x800) as 0xC3 0xA9. The caller
// has already checked that the code lies in 1..0x10FFFF.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// An attribute value as XML reads it: entity and character references replaced,
// each tab, line feed or carriage return (a CR LF pair counting once) a space.
std::string DecodeValue(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    // The CR of a CR LF pair is dropped, so the LF alone yields the single space.
    if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') continue;
    if (c == '\t' || c == '\n' || c == '\r') {
      out += ' ';
      continue;
    }
    if (c != '&') {
      out += c;
      continue;
    }
    const size_t semi = v.find(';', i);
    // An '&' with no ';' within 10 bytes is copied as a plain character, and scanning goes on at
    // the next byte.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += c;
      continue;
    }
    const std::string_view ref = v.substr(i + 1, semi - i - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& [name, ch] : kNamed) {
      if (ref == name) {
        out += ch;
        done = true;
      }
    }
    if (!done && ref.size() > 1 && ref[0] == '#') {
      // Only a lowercase 'x' selects hex: "&#x41;" gives digits "41" and the code 65. A bare "&#;"
      // is too short to be tried here.
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      uint32_t code = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // All digits must be consumed. A reference to 0, or to a code above 0x10FFFF, falls through
      // and is kept as written.
      if (ec == std::errc() && p == digits.data() + digits.size() && code > 0 && code <= 0x10FFFF) {
        AppendUtf8(out, code);
        done = true;
      }
    }
    if (!done) {
      out += c;  // not a reference this reader knows: kept as written
      continue;
    }
    // The loop's ++i then resumes just past the ';'.
    i = semi;
  }
  return out;
}

}  // namespace

// Leading white space and one '+' are skipped, and anything after the digits is ignored. The
// result is 0 when there are no digits or the number overflows.
unsigned long long HeaderTree::Attribute::as_ullong() const {
  std::string_view v = value();
  while (!v.empty() && IsSpace(v.front())) v.remove_prefix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  unsigned long long n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  return ec == std::errc() ? n : 0;
}

bool HeaderTree::Parse(std::string_view t, std::string& error) {
  elements_.clear();
  attributes_.clear();
  decoded_.clear();
  std::vector<uint32_t> open;        // elements not yet closed, innermost last
  std::vector<uint32_t> last_child;  // per element: its last child so far
  bool root_closed = false;
  size_t i = 0;
  // i is the '<' of the construct being read, so the reported byte points at where it starts.
  auto fail = [&](const std::string& why) {
    error = why + " (byte " + std::to_string(i) + ")";
    return false;
  };
  for (;;) {
    const size_t lt = t.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt;
    const std::string_view rest = t.substr(i);
    auto skip_to = [&](std::string_view close) {
      const size_t end = t.find(close, i);
      if (end == std::string_view::npos) return false;
      i = end + close.size();
      return true;
    };
    if (rest.starts_with("<!--")) {
      if (!skip_to("-->")) return fail("unterminated comment");
      continue;
    }
    if (rest.starts_with("<?")) {
      if (!skip_to("?>")) return fail("unterminated processing instruction");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      if (!skip_to("]]>")) return fail("unterminated CDATA section");
      continue;
    }
    if (rest.starts_with("<!")) return fail("a declaration inside the document");
    if (rest.starts_with("</")) {
      const size_t gt = t.find('>', i);
      if (gt == std::string_view::npos) return fail("unterminated end tag");
      // Trailing white space is allowed in an end tag, which must name the innermost open element.
      std::string_view name = t.substr(i + 2, gt - i - 2);
      while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
      if (open.empty() || elements_[open.back()].name != name) {
        return fail("end tag </" + std::string(name) + "> does not close the open element");
      }
      open.pop_back();
      // Once the stack empties, any later start tag fails as a second root; comments and
      // instructions after the root are still skipped.
      root_closed = open.empty();
      i = gt + 1;
      continue;
    }
    if (root_closed) return fail("a second root element");

    size_t p = i + 1;
    while (p < t.size() && !(ClassOf(t[p]) & kNameEnd)) ++p;
    Element element;
    element.name = t.substr(i + 1, p - i - 1);
    if (element.name.empty()) return fail("an element without a name");
    // An element's own attributes are appended before any child's, which keeps each element's
    // range contiguous.
    element.first_attribute = static_cast<uint32_t>(attributes_.size());
    bool self_closing = false;
    for (;;) {
      while (p < t.size() && IsSpace(t[p])) ++p;
      if (p >= t.size()) return fail("unterminated start tag <" + std::string(element.name) + ">");
      if (t[p] == '>') {
        ++p;
        break;
      }
      if (t[p] == '/') {
        if (p + 1 >= t.size() || t[p + 1] != '>') return fail("'/' inside a start tag");
        p += 2;
        self_closing = true;
        break;
      }
      size_t q = p;
      while (q < t.size() && !(ClassOf(t[q]) & kNameEnd)) ++q;
      const std::string_view name = t.substr(p, q - p);
      if (name.empty()) return fail("malformed attribute");
      p = q;
      while (p < t.size() && IsSpace(t[p])) ++p;
      if (p >= t.size() || t[p] != '=') return fail("attribute " + std::string(name) + " without a value");
      ++p;
      while (p < t.size() && IsSpace(t[p])) ++p;
      if (p >= t.size() || (t[p] != '"' && t[p] != '\'')) return fail("attribute " + std::string(name) + " not quoted");
      const char quote = t[p];
      // The value ends at the next quote of the same kind, so the other quote character may appear
      // inside it.
      const size_t close = t.find(quote, p + 1);
      if (close == std::string_view::npos) return fail("unterminated value of attribute " + std::string(name));
      std::string_view value = t.substr(p + 1, close - p - 1);
      // A '<' here is not well-formed XML, but writers have let it through and the
      // general DOM reads it; so do we.
      uint8_t seen = 0;
      // The classes of all bytes are ORed together, so one pass decides whether the value needs
      // decoding.
      for (const char c : value) seen |= ClassOf(c);
      const bool needs_decoding = (seen & kDecode) != 0;
      if (needs_decoding) {
        // A deque does not move its existing strings on push_back, so views into earlier decoded
        // values stay valid.
        decoded_.push_back(DecodeValue(value));
        value = decoded_.back();
      }
      attributes_.push_back({name, value});
      p = close + 1;
    }
    element.attribute_end = static_cast<uint32_t>(attributes_.size());
    const auto index = static_cast<uint32_t>(elements_.size());
    elements_.push_back(element);
    // last_child runs parallel to elements_ and lets a new child be linked without walking its
    // siblings.
    last_child.push_back(kNone);
    if (!open.empty()) {
      const uint32_t parent = open.back();
      if (last_child[parent] == kNone) {
        elements_[parent].first_child = index;
      } else {
        elements_[last_child[parent]].next_sibling = index;
      }
      last_child[parent] = index;
    }
    if (self_closing) {
      // A self-closing root element closes the document at once.
      root_closed = open.empty();
    } else {
      open.push_back(index);
      // The check follows the push, so the 65th element open at once fails.
      if (open.size() > kMaxDepth) return fail("elements nested deeper than " + std::to_string(kMaxDepth));
    }
    i = p;
  }
  if (!open.empty()) {
    // An unclosed element is reported at the end of the text.
    i = t.size();
    return fail("element <" + std::string(elements_[open.back()].name) + "> is not closed");
  }
  if (elements_.empty()) return fail("no element");
  return true;
}

}  // namespace velmora::data
