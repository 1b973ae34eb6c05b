#include "header_scan.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::data {
namespace {

constexpr size_t kMaxDepth = 64;

// Character classes, looked up once per byte of a name not known beforehand: this
// runs over the header of every spectrum of a run when it opens. Values are passed
// over with memchr and looked at only when kept.
enum : uint8_t { kSpace = 1, kNameEnd = 2 };
constexpr auto kClass = [] {
  std::array<uint8_t, 256> c{};
  for (char s : {' ', '\t', '\n', '\r'}) c[static_cast<uint8_t>(s)] |= kSpace | kNameEnd;
  for (char s : {'=', '>', '/'}) c[static_cast<uint8_t>(s)] |= kNameEnd;
  return c;
}();
uint8_t ClassOf(char c) { return kClass[static_cast<uint8_t>(c)]; }
bool IsSpace(char c) { return (ClassOf(c) & kSpace) != 0; }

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

// Eight or four bytes as one word, for comparing and searching a word at a time
// (the names and values here are short: a call into the C library per value would
// cost more than the search itself).
uint64_t Load8(const char* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}
uint32_t Load4(const char* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;
// Whether any byte of `v` is zero.
constexpr uint64_t ZeroBytes(uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// Whether the n bytes at `a` and `b` are the same (both at least n long).
bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    for (size_t k = 0; k + 8 <= n; k += 8) {
      if (Load8(a + k) != Load8(b + k)) return false;
    }
    return Load8(a + n - 8) == Load8(b + n - 8);
  }
  if (n >= 4) return Load4(a) == Load4(b) && Load4(a + n - 4) == Load4(b + n - 4);
  for (size_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// The offset of the first `c` in the n bytes at `s`, or n. Sixteen bytes a step
// where SSE2 is there (every x86-64), else eight. Inlined: it runs once a value and
// most values end within the first sixteen bytes.
[[gnu::always_inline]] inline size_t FindByte(const char* s, size_t n, char c) {
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i pattern16 = _mm_set1_epi8(c);
  for (; k + 16 <= n; k += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern16)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
#endif
  const uint64_t pattern = kOnes * static_cast<uint8_t>(c);
  for (; k + 8 <= n; k += 8) {
    const uint64_t hit = ZeroBytes(Load8(s + k) ^ pattern);
    if (hit != 0) return k + static_cast<size_t>(std::countr_zero(hit)) / 8;
  }
  for (; k < n; ++k) {
    if (s[k] == c) return k;
  }
  return n;
}

// Whether the value holds '&' or a control character (of which tab, line feed and
// carriage return change in decoding; DecodeXmlValue keeps any other as it is).
[[gnu::always_inline]] inline bool NeedsDecoding(std::string_view v) {
  constexpr uint64_t kAmps = kOnes * '&';
  const char* s = v.data();
  const size_t n = v.size();
  size_t k = 0;
  auto flagged = [&](uint64_t w) { return (ZeroBytes(w ^ kAmps) | ((w - kOnes * 0x20) & ~w & kHighs)) != 0; };
  for (; k + 8 <= n; k += 8) {
    if (flagged(Load8(s + k))) return true;
  }
  if (k == n) return false;
  uint64_t last = kOnes * ' ';  // the rest, padded with spaces
  std::memcpy(&last, s + k, n - k);
  return flagged(last);
}

// The elements the reader looks into; everything else is kOther (checked, passed
// over). kParam is a cvParam, userParam or group reference: its children are not read.
enum class Kind : uint8_t {
  kOther,
  kParam,
  kSpectrum,
  kDescription,
  kScanList,        // slot: 0 the spectrum's, 1 the description's
  kScan,            // slot: index into scans
  kWindowList,      // slot: scan
  kWindow,          // slot: scan
  kPrecursorList,   // slot: 1 in the description
  kPrecursor,
  kIsolation,
  kSelectedIonList,
  kSelectedIon,     // slot: 0 in selectedIonList, 1 in ionSelection
  kIonSelection,
  kActivation,
};

// Element names the scan tells apart, found by length first: one comparison a tag.
enum class Name : uint8_t {
  kOther, kCvParam, kUserParam, kGroupRef, kSpectrumDescription, kScanList, kScan, kScanWindowList, kScanWindow,
  kPrecursorList, kPrecursor, kIsolationWindow, kSelectedIonList, kSelectedIon, kIonSelection, kActivation,
};

Name NameOf(std::string_view n) {
  auto is = [&](std::string_view word) { return SameBytes(n.data(), word.data(), word.size()); };
  switch (n.size()) {
    case 4: return is("scan") ? Name::kScan : Name::kOther;
    case 7: return is("cvParam") ? Name::kCvParam : Name::kOther;
    case 8: return is("scanList") ? Name::kScanList : Name::kOther;
    case 9: return is("userParam") ? Name::kUserParam : is("precursor") ? Name::kPrecursor : Name::kOther;
    case 10: return is("scanWindow") ? Name::kScanWindow : is("activation") ? Name::kActivation : Name::kOther;
    case 11: return is("selectedIon") ? Name::kSelectedIon : Name::kOther;
    case 12: return is("ionSelection") ? Name::kIonSelection : Name::kOther;
    case 13: return is("precursorList") ? Name::kPrecursorList : Name::kOther;
    case 14: return is("scanWindowList") ? Name::kScanWindowList : Name::kOther;
    case 15:
      return is("isolationWindow") ? Name::kIsolationWindow : is("selectedIonList") ? Name::kSelectedIonList : Name::kOther;
    case 19: return is("spectrumDescription") ? Name::kSpectrumDescription : Name::kOther;
    case 26: return is("referenceableParamGroupRef") ? Name::kGroupRef : Name::kOther;
    default: return Name::kOther;
  }
}

// Attribute names the scan keeps values of.
enum class Attr : uint8_t {
  kOther, kAccession, kValue, kUnitAccession, kUnitName, kName, kRef, kId, kDefaultArrayLength,
  kInstrumentConfigurationRef, kSpectrumRef, kExternalSpectrumId,
};

// An attribute name with the '=' after it, as words to compare eight bytes at a time.
struct KnownAttr {
  Attr attr;
  size_t length;  // of the name
  uint64_t word[4];
  uint64_t mask[4];
};

// Byte k of a word as Load8 reads it.
constexpr uint64_t AtByte(uint8_t byte, size_t k) {
  return static_cast<uint64_t>(byte) << (8 * (std::endian::native == std::endian::little ? k : 7 - k));
}

constexpr KnownAttr MakeKnown(std::string_view name, Attr attr) {
  KnownAttr known{attr, name.size(), {}, {}};
  for (size_t k = 0; k <= name.size(); ++k) {
    const char c = k < name.size() ? name[k] : '=';
    known.word[k / 8] |= AtByte(static_cast<uint8_t>(c), k % 8);
    known.mask[k / 8] |= AtByte(0xFF, k % 8);
  }
  return known;
}

constexpr KnownAttr kAccession = MakeKnown("accession", Attr::kAccession);
constexpr KnownAttr kValue = MakeKnown("value", Attr::kValue);
constexpr KnownAttr kName = MakeKnown("name", Attr::kName);
constexpr KnownAttr kUnitAccession = MakeKnown("unitAccession", Attr::kUnitAccession);
constexpr KnownAttr kUnitName = MakeKnown("unitName", Attr::kUnitName);
constexpr KnownAttr kUnitCvRef = MakeKnown("unitCvRef", Attr::kOther);
constexpr KnownAttr kCvRef = MakeKnown("cvRef", Attr::kOther);
constexpr KnownAttr kCount = MakeKnown("count", Attr::kOther);
constexpr KnownAttr kId = MakeKnown("id", Attr::kId);
constexpr KnownAttr kIndex = MakeKnown("index", Attr::kOther);
constexpr KnownAttr kConfiguration = MakeKnown("instrumentConfigurationRef", Attr::kInstrumentConfigurationRef);
constexpr KnownAttr kLength = MakeKnown("defaultArrayLength", Attr::kDefaultArrayLength);
constexpr KnownAttr kProcessing = MakeKnown("dataProcessingRef", Attr::kOther);
constexpr KnownAttr kSpectrumRef = MakeKnown("spectrumRef", Attr::kSpectrumRef);
constexpr KnownAttr kSourceFileRef = MakeKnown("sourceFileRef", Attr::kOther);
constexpr KnownAttr kExternal = MakeKnown("externalSpectrumID", Attr::kExternalSpectrumId);
constexpr KnownAttr kRef = MakeKnown("ref", Attr::kRef);
constexpr KnownAttr kType = MakeKnown("type", Attr::kOther);
// "cvParam" and the space after it, as one word (the '=' MakeKnown adds is past it).
constexpr KnownAttr kCvParamTag = MakeKnown("cvParam ", Attr::kOther);

// The attribute name at `at` (with at least 32 bytes readable) when it is one the
// writers of mzML use and '=' follows it at once, as every writer puts it: its
// length, else 0. Saves reading the name a character at a time; the result is what
// that reading gives.
[[gnu::always_inline]] inline size_t KnownName(const char* at, Attr& attr) {
  const uint64_t first = Load8(at);
  size_t length = 0;
  // Inlined: called for every attribute of a header, with the table entry a constant.
  auto match = [&](const KnownAttr& k) __attribute__((always_inline)) {
    if ((first & k.mask[0]) != k.word[0]) return false;
    for (size_t w = 1; w * 8 < k.length + 1; ++w) {
      if ((Load8(at + 8 * w) & k.mask[w]) != k.word[w]) return false;
    }
    length = k.length;
    attr = k.attr;
    return true;
  };
  switch (at[0]) {
    case 'a': match(kAccession); break;
    case 'v': match(kValue); break;
    case 'n': match(kName); break;
    case 'u': match(kUnitAccession) || match(kUnitName) || match(kUnitCvRef); break;
    case 'c': match(kCvRef) || match(kCount); break;
    case 'i': match(kId) || match(kIndex) || match(kConfiguration); break;
    case 'd': match(kLength) || match(kProcessing); break;
    case 's': match(kSpectrumRef) || match(kSourceFileRef); break;
    case 'e': match(kExternal); break;
    case 'r': match(kRef); break;
    case 't': match(kType); break;
    default: break;
  }
  return length;
}

// The attributes of a cvParam or userParam start tag written as writers write them
// (each known name after one space, with '=' and '"' straight after it), from `p`
// (just past the element name) to just past the tag; npos when the tag is written
// any other way (single quotes, white space other than one space, a name without
// '=' at once, too near the end), and the general reading then takes it from `p`
// again. Most tags of a header are parameters: this small loop reads them. Of an
// attribute written twice a cvParam keeps the last and a userParam (only its name
// and value are kept, in cv.name and cv.value) the first, as the general reading.
template <bool kUser>
size_t ReadParamTag(const char* base, size_t size, size_t p, Param& cv, bool& self_closing) {
  for (;;) {
    if (size - p < 34) return std::string_view::npos;
    const char c = base[p];
    if (c == '/') {
      if (base[p + 1] != '>') return std::string_view::npos;
      self_closing = true;
      return p + 2;
    }
    if (c == '>') {
      self_closing = false;
      return p + 1;
    }
    Attr attr = Attr::kOther;
    const size_t length = c == ' ' ? KnownName(base + p + 1, attr) : 0;
    if (length == 0 || base[p + length + 2] != '"') return std::string_view::npos;
    const size_t start = p + length + 3;
    const size_t close = start + FindByte(base + start, size - start, '"');
    if (close >= size) return std::string_view::npos;
    const std::string_view value(base + start, close - start);
    if constexpr (kUser) {
      if (attr == Attr::kName && cv.name.data() == nullptr) cv.name = value;
      if (attr == Attr::kValue && cv.value.data() == nullptr) cv.value = value;
      p = close + 1;
      continue;
    }
    switch (attr) {
      case Attr::kAccession: cv.accession = value; break;
      case Attr::kValue: cv.value = value; break;
      case Attr::kUnitAccession: cv.unit = value; break;
      case Attr::kUnitName: cv.unit_name = value; break;
      case Attr::kName: cv.name = value; break;
      default: break;
    }
    p = close + 1;
  }
}

// Any other name, read in full.
Attr AttrOf(std::string_view n) {
  static constexpr std::pair<std::string_view, Attr> kKnown[] = {
      {"accession", Attr::kAccession}, {"value", Attr::kValue}, {"unitAccession", Attr::kUnitAccession},
      {"unitName", Attr::kUnitName}, {"name", Attr::kName}, {"ref", Attr::kRef}, {"id", Attr::kId},
      {"defaultArrayLength", Attr::kDefaultArrayLength}, {"instrumentConfigurationRef", Attr::kInstrumentConfigurationRef},
      {"spectrumRef", Attr::kSpectrumRef}, {"externalSpectrumID", Attr::kExternalSpectrumId}};
  for (const auto& [name, attr] : kKnown) {
    if (n == name) return attr;
  }
  return Attr::kOther;
}

struct Open {
  std::string_view name;
  Kind kind;
  uint8_t slot;
};

// Which children were met already, so that only the first of each name counts.
struct Seen {
  bool description = false, scan_list = false, precursor_list = false;
  bool description_scan_list = false, description_precursor_list = false;
  bool window_list[3] = {false, false, false};
  // Of the precursor being read.
  bool isolation = false, selected_ion_list = false, ion_selection = false, activation = false;
};

}  // namespace

std::string DecodeXmlValue(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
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
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      uint32_t code = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      if (ec == std::errc() && p == digits.data() + digits.size() && code > 0 && code <= 0x10FFFF) {
        AppendUtf8(out, code);
        done = true;
      }
    }
    if (!done) {
      out += c;  // not a reference this reader knows: kept as written
      continue;
    }
    i = semi;
  }
  return out;
}

// Inlined for the check (every kept value, nearly none needing decoding); the
// decoding itself stays out of line.
[[gnu::always_inline]] inline std::string_view SpectrumHeader::Decoded(std::string_view raw) {
  if (!NeedsDecoding(raw)) return raw;
  return StoreDecoded(raw);
}

std::string_view SpectrumHeader::StoreDecoded(std::string_view raw) {
  decoded_.push_back(DecodeXmlValue(raw));
  return decoded_.back();
}

void SpectrumHeader::Clear() {
  id = {};
  default_array_length = {};
  params.clear();
  description_params.clear();
  filter.reset();
  has_description = false;
  for (Scan& s : scans) {
    s.present = false;
    s.configuration.reset();
    s.filter.reset();
    s.params.clear();
    s.window_params.clear();
    s.window_starts.clear();
  }
  has_precursor_list = has_description_precursor_list = false;
  precursor_count = 0;
  decoded_.clear();
}

bool SpectrumHeader::Read(std::string_view t, Wanted wanted, const ExpandGroup& expand, std::string& error) {
  Clear();
  Open open[kMaxDepth];
  size_t depth = 0;
  Seen seen;
  bool any_element = false;
  bool root_closed = false;
  size_t i = 0;
  auto fail = [&](const std::string& why) {
    error = why + " (byte " + std::to_string(i) + ")";
    return false;
  };
  const char* const base = t.data();
  const size_t size = t.size();
  // The next `c` at or after `from`, or npos.
  auto find = [&](char c, size_t from) -> size_t {
    if (from >= size) return std::string_view::npos;
    const size_t at = from + FindByte(base + from, size - from, c);
    return at < size ? at : std::string_view::npos;
  };
  for (;;) {
    const size_t lt = find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt;
    const std::string_view rest = t.substr(i);
    auto skip_to = [&](std::string_view close) {
      const size_t end = t.find(close, i);
      if (end == std::string_view::npos) return false;
      i = end + close.size();
      return true;
    };
    if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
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
      return fail("a declaration inside the document");
    }
    if (rest.size() > 1 && rest[1] == '/') {
      const size_t gt = find('>', i);
      if (gt == std::string_view::npos) return fail("unterminated end tag");
      std::string_view name = t.substr(i + 2, gt - i - 2);
      while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
      if (depth == 0 || open[depth - 1].name != name) {
        return fail("end tag </" + std::string(name) + "> does not close the open element");
      }
      --depth;
      root_closed = depth == 0;
      i = gt + 1;
      continue;
    }
    if (root_closed) return fail("a second root element");

    size_t p = i + 1;
    if (size - p >= 8 && Load8(base + p) == kCvParamTag.word[0]) {
      p += 7;  // most tags of a header: saves reading the name a character at a time
    } else {
      while (p < size && !(ClassOf(t[p]) & kNameEnd)) ++p;
    }
    const std::string_view name = t.substr(i + 1, p - i - 1);
    if (name.empty()) return fail("an element without a name");

    // What this element is, from its parent and its name.
    const Kind parent = depth == 0 ? Kind::kOther : open[depth - 1].kind;
    const uint8_t slot_of_parent = depth == 0 ? 0 : open[depth - 1].slot;
    const Name known = depth == 0 || parent == Kind::kOther || parent == Kind::kParam ? Name::kOther : NameOf(name);
    Kind kind = Kind::kOther;
    uint8_t slot = 0;
    std::vector<Param>* param_list = nullptr;                  // where a cvParam or group goes
    std::optional<std::string_view>* filter_slot = nullptr;  // where a userParam's filter string goes
    ParamPlace place = ParamPlace::kSpectrum;
    Precursor* precursor = parent >= Kind::kPrecursor && precursor_count > 0 ? &precursors[precursor_count - 1] : nullptr;
    if (depth == 0) {
      kind = Kind::kSpectrum;
    } else if (known == Name::kCvParam || known == Name::kGroupRef || known == Name::kUserParam) {
      kind = Kind::kParam;
      switch (parent) {
        case Kind::kSpectrum:
          param_list = &params;
          filter_slot = &filter;
          break;
        case Kind::kDescription:
          param_list = &description_params;
          break;
        case Kind::kScan:
          param_list = &scans[slot_of_parent].params;
          filter_slot = &scans[slot_of_parent].filter;
          place = ParamPlace::kScan;
          break;
        case Kind::kWindow:
          param_list = &scans[slot_of_parent].window_params;
          place = ParamPlace::kScanWindow;
          break;
        case Kind::kIsolation:
          param_list = &precursor->isolation;
          place = ParamPlace::kIsolationWindow;
          break;
        case Kind::kSelectedIon:
          param_list = slot_of_parent == 0 ? &precursor->selected_ion : &precursor->ion_selection_ion;
          place = ParamPlace::kSelectedIon;
          break;
        case Kind::kIonSelection:
          param_list = &precursor->ion_selection;
          place = ParamPlace::kSelectedIon;
          break;
        case Kind::kActivation:
          param_list = &precursor->activation;
          place = ParamPlace::kActivation;
          break;
        default:
          break;
      }
      if (known == Name::kUserParam) {
        param_list = nullptr;
        // The first userParam naming a filter string counts.
        if (filter_slot != nullptr && filter_slot->has_value()) filter_slot = nullptr;
      } else {
        filter_slot = nullptr;
      }
    } else if (known != Name::kOther) {
      auto first = [&](bool& flag, Kind k, uint8_t s = 0) {
        if (flag) return;
        flag = true;
        kind = k;
        slot = s;
      };
      switch (parent) {
        case Kind::kSpectrum:
          if (known == Name::kScanList) first(seen.scan_list, Kind::kScanList, 0);
          else if (known == Name::kPrecursorList) first(seen.precursor_list, Kind::kPrecursorList, 0);
          else if (known == Name::kSpectrumDescription) first(seen.description, Kind::kDescription);
          break;
        case Kind::kDescription:
          if (known == Name::kScanList) first(seen.description_scan_list, Kind::kScanList, 1);
          else if (known == Name::kScan) first(scans[2].present, Kind::kScan, 2);
          else if (known == Name::kPrecursorList) first(seen.description_precursor_list, Kind::kPrecursorList, 1);
          break;
        case Kind::kScanList:
          if (known == Name::kScan) first(scans[slot_of_parent].present, Kind::kScan, slot_of_parent);
          break;
        case Kind::kScan:
          if (known == Name::kScanWindowList) first(seen.window_list[slot_of_parent], Kind::kWindowList, slot_of_parent);
          break;
        case Kind::kWindowList:
          if (known == Name::kScanWindow) {
            kind = Kind::kWindow;
            slot = slot_of_parent;
            scans[slot].window_starts.push_back(static_cast<uint32_t>(scans[slot].window_params.size()));
          }
          break;
        case Kind::kPrecursorList:
          if (known == Name::kPrecursor) {
            kind = Kind::kPrecursor;
            if (precursor_count == precursors.size()) precursors.emplace_back();
            precursor = &precursors[precursor_count++];
            precursor->from_description = slot_of_parent == 1;
            precursor->spectrum_ref = precursor->external_spectrum_id = {};
            precursor->isolation.clear();
            precursor->selected_ion.clear();
            precursor->ion_selection_ion.clear();
            precursor->ion_selection.clear();
            precursor->activation.clear();
            precursor->has_selected_ion = precursor->has_ion_selection_ion = precursor->has_ion_selection = false;
            seen.isolation = seen.selected_ion_list = seen.ion_selection = seen.activation = false;
          }
          break;
        case Kind::kPrecursor:
          if (known == Name::kIsolationWindow) {
            first(seen.isolation, Kind::kIsolation);
          } else if (known == Name::kSelectedIonList) {
            first(seen.selected_ion_list, Kind::kSelectedIonList);
          } else if (known == Name::kIonSelection) {
            first(seen.ion_selection, Kind::kIonSelection);
            if (kind == Kind::kIonSelection) precursor->has_ion_selection = true;
          } else if (known == Name::kActivation) {
            first(seen.activation, Kind::kActivation);
          }
          break;
        case Kind::kSelectedIonList:
          if (known == Name::kSelectedIon) first(precursor->has_selected_ion, Kind::kSelectedIon, 0);
          break;
        case Kind::kIonSelection:
          if (known == Name::kSelectedIon) first(precursor->has_ion_selection_ion, Kind::kSelectedIon, 1);
          break;
        default:
          break;
      }
      if (kind == Kind::kPrecursorList) (slot == 0 ? has_precursor_list : has_description_precursor_list) = true;
      if (kind == Kind::kDescription) has_description = true;
    }
    // Whether any attribute value of this element is kept.
    const bool keeps = (kind == Kind::kParam && (param_list != nullptr || filter_slot != nullptr)) ||
                       kind == Kind::kSpectrum || kind == Kind::kScan || kind == Kind::kPrecursor;

    // The attributes: every one is checked; only the wanted ones are kept. Where an
    // attribute is written twice, a cvParam keeps the last and all else the first.
    Param cv;
    std::string_view ref;
    std::optional<std::string_view> user_name, user_value, first_id, first_length, first_configuration,
        first_spectrum_ref, first_external;
    bool self_closing = false;
    // Keeps what the element keeps of one attribute value.
    auto take = [&](Attr attr, std::string_view value) {
      auto once = [&](std::optional<std::string_view>& slot_value) {
        if (!slot_value) slot_value = value;
      };
      switch (kind) {
        case Kind::kParam:
          if (known == Name::kCvParam) {
            if (attr == Attr::kAccession) cv.accession = value;
            else if (attr == Attr::kValue) cv.value = value;
            else if (attr == Attr::kUnitAccession) cv.unit = value;
            else if (attr == Attr::kUnitName) cv.unit_name = value;
            else if (attr == Attr::kName) cv.name = value;
          } else if (known == Name::kGroupRef) {
            if (attr == Attr::kRef && ref.data() == nullptr) ref = value;
          } else if (attr == Attr::kName) {
            once(user_name);
          } else if (attr == Attr::kValue) {
            once(user_value);
          }
          break;
        case Kind::kSpectrum:
          if (attr == Attr::kId) once(first_id);
          else if (attr == Attr::kDefaultArrayLength) once(first_length);
          break;
        case Kind::kScan:
          if (attr == Attr::kInstrumentConfigurationRef) once(first_configuration);
          break;
        case Kind::kPrecursor:
          if (attr == Attr::kSpectrumRef) once(first_spectrum_ref);
          else if (attr == Attr::kExternalSpectrumId) once(first_external);
          break;
        default:
          break;
      }
    };
    bool tag_read = false;
    if (known == Name::kCvParam || known == Name::kUserParam) {
      const bool user = known == Name::kUserParam;
      const size_t end = user ? ReadParamTag<true>(base, size, p, cv, self_closing)
                              : ReadParamTag<false>(base, size, p, cv, self_closing);
      if (end != std::string_view::npos) {
        p = end;
        tag_read = true;
        if (user) {
          if (cv.name.data() != nullptr) user_name = cv.name;
          if (cv.value.data() != nullptr) user_value = cv.value;
        }
      } else {
        cv = Param();
      }
    }
    while (!tag_read) {  // the general reading
      // As writers put nearly every attribute: one space, a name this scan knows,
      // '=' and '"'. Read so in one step; anything else takes the general way below.
      if (size - p > 32 && t[p] == ' ') {
        Attr attr = Attr::kOther;
        const size_t length = KnownName(base + p + 1, attr);
        if (length != 0 && t[p + length + 2] == '"') {
          const size_t start = p + length + 3;
          const size_t close = find('"', start);
          if (close == std::string_view::npos) {
            return fail("unterminated value of attribute " + std::string(t.substr(p + 1, length)));
          }
          p = close + 1;
          if (keeps && attr != Attr::kOther) take(attr, t.substr(start, close - start));
          continue;
        }
      }
      while (p < size && IsSpace(t[p])) ++p;
      if (p >= size) return fail("unterminated start tag <" + std::string(name) + ">");
      if (t[p] == '>') {
        ++p;
        break;
      }
      if (t[p] == '/') {
        if (p + 1 >= size || t[p + 1] != '>') return fail("'/' inside a start tag");
        p += 2;
        self_closing = true;
        break;
      }
      Attr attr = Attr::kOther;
      size_t q = size - p >= 32 ? p + KnownName(base + p, attr) : p;
      if (q == p) {
        while (q < size && !(ClassOf(t[q]) & kNameEnd)) ++q;
        if (keeps) attr = AttrOf(t.substr(p, q - p));
      }
      const std::string_view attribute = t.substr(p, q - p);
      if (attribute.empty()) return fail("malformed attribute");
      p = q;
      while (p < size && IsSpace(t[p])) ++p;
      if (p >= size || t[p] != '=') return fail("attribute " + std::string(attribute) + " without a value");
      ++p;
      while (p < size && IsSpace(t[p])) ++p;
      if (p >= size || (t[p] != '"' && t[p] != '\'')) return fail("attribute " + std::string(attribute) + " not quoted");
      const size_t close = find(t[p], p + 1);
      if (close == std::string_view::npos) return fail("unterminated value of attribute " + std::string(attribute));
      // A '<' in a value is not well-formed XML, but writers have let it through and
      // a general DOM reads it; so do we.
      const std::string_view value = t.substr(p + 1, close - p - 1);
      p = close + 1;
      if (keeps && attr != Attr::kOther) take(attr, value);
    }
    switch (kind) {
      case Kind::kParam:
        if (param_list == nullptr && filter_slot == nullptr) break;
        if (known == Name::kCvParam) {
          cv.accession = Decoded(cv.accession);
          const Keep keep = wanted(place, cv.accession);
          if (keep == Keep::kNothing) break;
          Param kept{cv.accession, Decoded(cv.value), {}, {}, {}};
          if (keep == Keep::kAll) {
            kept.unit = Decoded(cv.unit);
            kept.unit_name = Decoded(cv.unit_name);
            kept.name = Decoded(cv.name);
          }
          param_list->push_back(kept);
        } else if (known == Name::kGroupRef) {
          expand(Decoded(ref), *param_list);
        } else if (user_name && Decoded(*user_name) == "filter string") {
          *filter_slot = Decoded(user_value.value_or(std::string_view()));
        }
        break;
      case Kind::kSpectrum:
        if (first_id) id = Decoded(*first_id);
        if (first_length) default_array_length = Decoded(*first_length);
        break;
      case Kind::kScan:
        if (first_configuration) scans[slot].configuration = Decoded(*first_configuration);
        break;
      case Kind::kPrecursor:
        if (first_spectrum_ref) precursor->spectrum_ref = Decoded(*first_spectrum_ref);
        if (first_external) precursor->external_spectrum_id = Decoded(*first_external);
        break;
      default:
        break;
    }
    any_element = true;
    if (self_closing) {
      root_closed = depth == 0;
    } else {
      if (depth == kMaxDepth) return fail("elements nested deeper than " + std::to_string(kMaxDepth));
      open[depth++] = {name, kind, slot};
    }
    i = p;
  }
  if (depth != 0) {
    i = size;
    return fail("element <" + std::string(open[depth - 1].name) + "> is not closed");
  }
  if (!any_element) return fail("no element");
  return true;
}

}  // namespace velmora::data
