// mzML 1.0/1.1 reader, indexed or plain.
//
// The file is never parsed as a whole: the index (or, when it is missing or its
// offsets are wrong, one sequential scan) gives the byte range of every <spectrum>,
// and each spectrum is parsed on its own with pugixml. Memory therefore depends on
// the largest spectrum, not on the file. pugixml does not process document type
// declarations, so entities are never expanded; files that declare any are refused.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "binary_codec.h"
#include "header_scan.h"
#include "readers.h"
#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/experiment.h"
#include "velmora/framework/names.h"
#include "velmora/framework/unique_fd.h"

namespace velmora::data {
namespace {

// Largest single element we accept (a spectrum or the index). Real spectra are far
// smaller; the cap keeps a damaged file from making us read gigabytes as one element.
constexpr uint64_t kMaxElementBytes = 512ull << 20;
constexpr uint64_t kMaxPrologBytes = 64ull << 20;

// Filter strings are one line of text; anything longer is damage, and a cap keeps
// one damaged scan from holding megabytes in every copy of the scan list.
constexpr size_t kMaxFilterString = 1024;
// Isolation offsets wider than this (in m/z) are not an instrument's window.
constexpr double kMaxIsolationOffset = 1000.0;

// A CV accession the reader compares parameters with: ten bytes ("MS:1000511"),
// compared as two words. The reader compares every parameter of every spectrum
// header with a dozen of these, so the comparison is worth keeping to a few
// instructions.
class Accession {
 public:
  consteval explicit Accession(std::string_view text) : text_(text) {
    if (text.size() != 10) throw "an accession is ten bytes";
    for (size_t k = 0; k < 8; ++k) head_ |= Byte(text[k], k, 8);
    for (size_t k = 0; k < 2; ++k) tail_ |= static_cast<uint16_t>(Byte(text[8 + k], k, 2));
  }
  constexpr operator std::string_view() const { return text_; }
  friend bool operator==(std::string_view a, const Accession& b) {
    if (a.size() != 10) return false;
    uint64_t head;
    uint16_t tail;
    std::memcpy(&head, a.data(), 8);
    std::memcpy(&tail, a.data() + 8, 2);
    return head == b.head_ && tail == b.tail_;
  }

 private:
  // Byte k of a `width`-byte word as memcpy loads it.
  static constexpr uint64_t Byte(char c, size_t k, size_t width) {
    const size_t shift = std::endian::native == std::endian::little ? k : width - 1 - k;
    return static_cast<uint64_t>(static_cast<uint8_t>(c)) << (8 * shift);
  }
  std::string_view text_;
  uint64_t head_ = 0;
  uint16_t tail_ = 0;
};

// CV accessions used below.
namespace cv {
constexpr Accession kMsLevel{"MS:1000511"};
constexpr Accession kMs1Spectrum{"MS:1000579"};
constexpr Accession kPositive{"MS:1000130"};
constexpr Accession kNegative{"MS:1000129"};
constexpr Accession kCentroid{"MS:1000127"};
constexpr Accession kProfile{"MS:1000128"};
constexpr Accession kSimSpectrum{"MS:1000582"};
constexpr Accession kSrmSpectrum{"MS:1000583"};
constexpr Accession kTic{"MS:1000285"};
constexpr Accession kBasePeakMz{"MS:1000504"};
constexpr Accession kBasePeakIntensity{"MS:1000505"};
constexpr Accession kLowestMz{"MS:1000528"};
constexpr Accession kHighestMz{"MS:1000527"};
constexpr Accession kScanStartTime{"MS:1000016"};
constexpr Accession kFilterString{"MS:1000512"};
constexpr Accession kWindowLower{"MS:1000501"};
constexpr Accession kWindowUpper{"MS:1000500"};
constexpr Accession kIsolationTarget{"MS:1000827"};
constexpr Accession kIsolationLower{"MS:1000828"};
constexpr Accession kIsolationUpper{"MS:1000829"};
constexpr Accession kSelectedIonMz{"MS:1000744"};
constexpr Accession kSelectedIonMzV10{"MS:1000040"};  // mzML 1.0 wrote "m/z"
constexpr Accession kCharge{"MS:1000041"};
constexpr Accession kPeakIntensity{"MS:1000042"};
constexpr Accession kCollisionEnergy{"MS:1000045"};
constexpr Accession kMzArray{"MS:1000514"};
constexpr Accession kIntensityArray{"MS:1000515"};
constexpr Accession kTimeArray{"MS:1000595"};
constexpr Accession kFloat32{"MS:1000521"};
constexpr Accession kFloat64{"MS:1000523"};
constexpr Accession kInt32{"MS:1000519"};
constexpr Accession kInt64{"MS:1000522"};
constexpr Accession kZlib{"MS:1000574"};
constexpr Accession kNumpressLinear{"MS:1002312"};
constexpr Accession kNumpressPic{"MS:1002313"};
constexpr Accession kNumpressSlof{"MS:1002314"};
constexpr Accession kNumpressLinearZlib{"MS:1002746"};
constexpr Accession kNumpressPicZlib{"MS:1002747"};
constexpr Accession kNumpressSlofZlib{"MS:1002748"};
constexpr Accession kTicChromatogram{"MS:1000235"};
constexpr Accession kBpcChromatogram{"MS:1000628"};
constexpr Accession kSrmChromatogram{"MS:1001473"};
constexpr Accession kSicChromatogram{"MS:1000627"};
constexpr Accession kMinuteUo{"UO:0000031"};
// Spectrum kinds named only in general: kept as the file words them.
constexpr Accession kMassSpectrum{"MS:1000294"};
constexpr Accession kSpectrumRepresentation{"MS:1000525"};
constexpr Accession kSpectrumType{"MS:1000559"};
constexpr Accession kScanPolarity{"MS:1000465"};
constexpr Accession kMsnSpectrum{"MS:1000580"};
constexpr Accession kMinuteMs{"MS:1000038"};
}  // namespace cv

// The parameters the reader reads, by where they stand in a spectrum's header; the
// header scan passes over all others (spectrum titles, injection times and the like)
// without decoding them.
Keep ReaderWants(ParamPlace place, std::string_view a) {
  switch (place) {
    case ParamPlace::kSpectrum:
      // Terms kept as the file words them need every field.
      if (a == cv::kMassSpectrum || a == cv::kSpectrumRepresentation || a == cv::kSpectrumType ||
          a == cv::kScanPolarity) {
        return Keep::kAll;
      }
      return a == cv::kMsLevel || a == cv::kMs1Spectrum || a == cv::kMsnSpectrum || a == cv::kPositive ||
                     a == cv::kNegative || a == cv::kCentroid || a == cv::kProfile || a == cv::kSimSpectrum ||
                     a == cv::kSrmSpectrum || a == cv::kTic || a == cv::kBasePeakMz || a == cv::kBasePeakIntensity ||
                     a == cv::kLowestMz || a == cv::kHighestMz || a == cv::kFilterString
                 ? Keep::kValue
                 : Keep::kNothing;
    case ParamPlace::kScan:
      if (a == cv::kScanStartTime) return Keep::kAll;  // its unit
      return a == cv::kFilterString ? Keep::kValue : Keep::kNothing;
    case ParamPlace::kScanWindow:
      return a == cv::kWindowLower || a == cv::kWindowUpper ? Keep::kValue : Keep::kNothing;
    case ParamPlace::kIsolationWindow:
      return a == cv::kIsolationTarget || a == cv::kIsolationLower || a == cv::kIsolationUpper ? Keep::kValue
                                                                                                : Keep::kNothing;
    case ParamPlace::kSelectedIon:
      return a == cv::kSelectedIonMz || a == cv::kSelectedIonMzV10 || a == cv::kCharge || a == cv::kPeakIntensity
                 ? Keep::kValue
                 : Keep::kNothing;
    case ParamPlace::kActivation:
      return Keep::kAll;  // every activation term is kept as written
  }
  return Keep::kNothing;
}

// The first `needle` (not empty) in `text` at or after `from`, or npos. The
// standard views' find compares at every byte; this one lets memchr skip to each
// candidate, which matters over a spectrum's base64 text. Candidates are found by
// the needle's byte at `key`: a byte rare in the text searched (every tag of a
// header starts with '<') leaves memchr fewer stops.
size_t FindText(std::string_view text, std::string_view needle, size_t from = 0, size_t key = 0) {
  while (from < text.size() && needle.size() <= text.size() - from) {
    const size_t span = text.size() - from - needle.size() + 1;  // candidate starts
    const void* hit = std::memchr(text.data() + from + key, needle[key], span);
    if (hit == nullptr) return std::string_view::npos;
    const size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data()) - key;
    if (std::memcmp(text.data() + pos, needle.data(), needle.size()) == 0) return pos;
    from = pos + 1;
  }
  return std::string_view::npos;
}

// Where a spectrum's header ends, searched by the 'D' of "Data" (rare in a header).
constexpr std::string_view kArrayList = "<binaryDataArrayList";
constexpr size_t kArrayListKey = 7;
static_assert(kArrayList[kArrayListKey] == 'D');

// A number as most parameters write it ("313.18", "-2", "8.474933e06"): at most
// 2^53 as digits without the point, scaled by at most 10^22. Both are exact as
// doubles, so one multiplication or division gives the correctly rounded value,
// the same as the general conversion (which costs several times as much, and an
// open converts a dozen numbers a spectrum). Nothing for anything else.
std::optional<double> QuickDouble(std::string_view text) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* s = text.data();
  const char* const end = s + text.size();
  const bool negative = s != end && *s == '-';
  if (negative) ++s;
  uint64_t digits = 0;
  int count = 0, exponent = 0;
  bool point = false;
  for (; s != end; ++s) {
    if (*s >= '0' && *s <= '9') {
      if (++count > 19) return std::nullopt;
      digits = digits * 10 + static_cast<uint64_t>(*s - '0');
      if (point) --exponent;
    } else if (*s == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (count == 0 || digits > (uint64_t{1} << 53)) return std::nullopt;
  if (s != end) {
    if (*s != 'e' && *s != 'E') return std::nullopt;
    ++s;
    const bool minus = s != end && *s == '-';
    if (s != end && (*s == '-' || *s == '+')) ++s;
    if (s == end) return std::nullopt;
    int e = 0;
    for (; s != end; ++s) {
      if (*s < '0' || *s > '9' || e > 1000) return std::nullopt;
      e = e * 10 + (*s - '0');
    }
    exponent += minus ? -e : e;
  }
  if (exponent < -22 || exponent > 22) return std::nullopt;
  double v = static_cast<double>(digits);
  v = exponent < 0 ? v / kPowers[-exponent] : v * kPowers[exponent];
  return negative ? -v : v;
}

std::optional<double> ToDouble(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  if (auto quick = QuickDouble(text)) return quick;
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

Analyzer AnalyzerOf(std::string_view accession) {
  static const std::map<std::string_view, Analyzer> kMap = {
      {"MS:1000081", Analyzer::kQuadrupole},   {"MS:1000082", Analyzer::kIonTrap},
      {"MS:1000264", Analyzer::kIonTrap},      {"MS:1000291", Analyzer::kIonTrap},
      {"MS:1000078", Analyzer::kIonTrap},      {"MS:1000083", Analyzer::kIonTrap},
      {"MS:1000084", Analyzer::kTimeOfFlight}, {"MS:1000484", Analyzer::kOrbitrap},
      {"MS:1000079", Analyzer::kFourierTransform},
  };
  auto it = kMap.find(accession);
  return it == kMap.end() ? Analyzer::kUnknown : it->second;
}

CvTerm TermOf(const Param& p) {
  return {std::string(p.accession), std::string(p.name), std::string(p.value), std::string(p.unit),
          std::string(p.unit_name)};
}

// How an array is encoded (value type and compression): the reader's business, not
// what the array holds, so not kept with it.
bool IsEncodingTerm(std::string_view accession) {
  static constexpr std::string_view kEncoding[] = {
      "MS:1000519", "MS:1000520", "MS:1000521", "MS:1000522", "MS:1000523", "MS:1001479", "MS:1000574",
      "MS:1000576", "MS:1002312", "MS:1002313", "MS:1002314", "MS:1002746", "MS:1002747", "MS:1002748"};
  return std::find(std::begin(kEncoding), std::end(kEncoding), accession) != std::end(kEncoding);
}

// Thrown inside the reader when an index offset does not start a spectrum.
struct IndexMismatch {};

struct Range {
  uint64_t begin;
  uint64_t limit;  // the element ends at or before this offset
};

class MzmlFile;

// What a message about a scan or chromatogram names it by: given as text, or a
// spectrum by its number, named ("spectrum N (id)") only when a message is written.
// An open reads every spectrum's metadata and nearly none has anything to say.
class Where {
 public:
  Where(const std::string& text) : text_(&text) {}  // NOLINT: text converts implicitly
  Where(const MzmlFile& file, size_t scan) : file_(&file), scan_(scan) {}
  std::string Text() const;

 private:
  const std::string* text_ = nullptr;
  const MzmlFile* file_ = nullptr;
  size_t scan_ = 0;
};

class MzmlFile final : public DataFile {
 public:
  MzmlFile(const std::filesystem::path& path, const OpenOptions& options);
  FileFormat Format() const noexcept override { return FileFormat::kMzml; }

 protected:
  Spectrum Decode(size_t sample, size_t scan) const override;

 private:
  std::string ReadBytes(uint64_t begin, uint64_t size) const;
  // Reads [begin, begin + size) into `buffer` (kept by the caller between calls, so
  // it is allocated once per thread); returns the bytes read.
  size_t ReadInto(uint64_t begin, uint64_t size, std::string& buffer) const;
  // One element from range.begin to its `close_tag`, as a view into `buffer`.
  std::string_view ReadElement(const Range& range, std::string_view close_tag, const std::string& what,
                               std::string& buffer) const;
  void ReadProlog();
  bool ReadIndex();
  void ScanForElements();
  bool ValidOffset(uint64_t offset, std::string_view tag) const;
  template <class Node>
  void Params(const Node& node, std::vector<Param>& out) const;
  std::optional<double> Number(const Param& p, const Where& where) const;
  // A whole number within [low, high]; anything else is damaged data.
  int64_t Whole(const Param& p, const Where& where, int64_t low, int64_t high) const;
  // The scan's metadata from its header, as the header scan found it.
  ScanInfo ParseScanInfo(const SpectrumHeader& header, const Where& where) const;
  std::optional<Precursor> ParsePrecursor(const SpectrumHeader::Precursor& precursor, const Where& where) const;
  struct Arrays {
    std::vector<double> mz, intensity, time;
    std::vector<CvTerm> intensity_terms;  // the intensity array's terms, encoding left out
    std::vector<DataArray> others;        // every other array, in the file's order
  };
  // One <binaryDataArray>, found by a plain scan of the text (the arrays are most
  // of a spectrum's bytes; a DOM parse would only walk the base64 text).
  struct RawArray {
    std::vector<Param> params;
    std::string_view binary;
    std::optional<size_t> array_length;
  };
  std::vector<RawArray> ScanArrays(std::string_view list, const std::string& where) const;
  Arrays DecodeArrays(std::string_view list, size_t declared, const std::string& where) const;
  friend class Where;  // names a spectrum for a message
  std::string SpectrumName(size_t scan) const;
  void ReadChromatograms(std::vector<StoredChromatogram>& stored, std::vector<AdcChannel>& adc);
  std::string AdcName(const std::string& id, size_t channel) const;
  void CheckPrecursorReferences(const std::vector<ScanInfo>& scans);

  // Owned, so that a file refused by the constructor (not mzML, empty, damaged) does
  // not keep its descriptor: the web workspace refuses files for as long as it runs.
  UniqueFd fd_;
  uint64_t size_ = 0;
  pugi::xml_encoding encoding_ = pugi::encoding_utf8;
  bool indexed_ = false;
  std::vector<Range> spectra_;
  std::vector<Range> chromatograms_;
  struct OwnedParam {
    std::string accession, value, unit, unit_name, name;
  };
  std::map<std::string, std::vector<OwnedParam>, std::less<>> param_groups_;
  std::map<std::string, Analyzer, std::less<>> analyzers_;        // instrument configuration -> analyzer
  std::string default_configuration_;
  std::string run_id_;
  std::string method_name_;
  // What a detector-trace export says about its signal in the run's user parameters
  // ("detector" UV, "signal_info" WVL:280 nm, "signal_unit" mAU).
  std::string detector_;
  std::string signal_info_;
  std::string signal_unit_;
  std::vector<std::string> native_ids_;
};

std::string MzmlFile::ReadBytes(uint64_t begin, uint64_t size) const {
  std::string out(size, '\0');
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_.get(), out.data() + done, size - done, static_cast<off_t>(begin + done));
    if (n < 0) throw BadData(path_, std::string("read error: ") + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  out.resize(done);
  return out;
}

size_t MzmlFile::ReadInto(uint64_t begin, uint64_t size, std::string& buffer) const {
  if (buffer.size() < size) buffer.resize(size);
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_.get(), buffer.data() + done, size - done, static_cast<off_t>(begin + done));
    if (n < 0) throw BadData(path_, std::string("read error: ") + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return done;
}

// Reads from range.begin until `close_tag` (inclusive), within range.limit.
std::string_view MzmlFile::ReadElement(const Range& range, std::string_view close_tag, const std::string& what,
                                       std::string& buffer) const {
  const uint64_t span = range.limit - range.begin;
  uint64_t want = std::min<uint64_t>(span, 256 * 1024);
  for (;;) {
    const size_t got = ReadInto(range.begin, want, buffer);
    const std::string_view text(buffer.data(), got);
    // A range holds exactly one element when it was read whole (index or scan
    // bounds), so its end is found from the back without walking the base64.
    const size_t at = got == span ? text.rfind(close_tag) : FindText(text, close_tag);
    if (at != std::string_view::npos) return text.substr(0, at + close_tag.size());
    if (got >= span || got < want) {
      throw BadData(path_, what + " is incomplete (the file ends or the next element starts before " +
                               std::string(close_tag) + ")");
    }
    if (want >= kMaxElementBytes) throw BadData(path_, what + " is larger than 512 MB");
    want = std::min<uint64_t>(std::min<uint64_t>(want * 4, kMaxElementBytes), span);
  }
}

bool MzmlFile::ValidOffset(uint64_t offset, std::string_view tag) const {
  if (offset >= size_) return false;
  const std::string head = ReadBytes(offset, tag.size() + 1);
  if (head.size() < tag.size() + 1 || head.compare(0, tag.size(), tag) != 0) return false;
  const char next = head[tag.size()];
  return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '>';
}

MzmlFile::MzmlFile(const std::filesystem::path& path, const OpenOptions& options)
    : DataFile(path, options) {
  fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd_) {
    const int error = errno;
    if (error == ENOENT) throw Error(err::kFileNotFound, "File not found: " + path.string());
    throw Error(ErrorKind::kUnreadable, kCannotAccess, "Cannot read " + path.string() + ": " + std::strerror(error));
  }
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) throw BadData(path_, "cannot read file size");
  size_ = static_cast<uint64_t>(st.st_size);
  if (size_ == 0) throw BadData(path_, "the file is empty");

  ReadProlog();
  if (!indexed_ || !ReadIndex()) ScanForElements();

  // Metadata of every spectrum: only the part before the binary arrays is parsed,
  // on the decode threads (each spectrum is independent of the others).
  std::vector<ScanInfo> scans(spectra_.size());
  native_ids_.assign(spectra_.size(), std::string());
  // Groups were read with the prolog and live as long as the file.
  const SpectrumHeader::ExpandGroup expand_group = [this](std::string_view ref, std::vector<Param>& out) {
    auto it = param_groups_.find(ref);
    if (it == param_groups_.end()) return;
    for (const OwnedParam& p : it->second) out.push_back({p.accession, p.value, p.unit, p.unit_name, p.name});
  };
  auto read_header = [&](size_t i) {
    // Named only for a message (nearly no spectrum has one).
    auto where = [i] { return "spectrum " + std::to_string(i); };
    const Range& r = spectra_[i];
    // The header usually fits in the first few kilobytes; read more only when not.
    thread_local std::string buffer;
    size_t got = ReadInto(r.begin, std::min<uint64_t>(r.limit - r.begin, 4 * 1024), buffer);
    std::string_view head(buffer.data(), got);
    if (!head.starts_with("<spectrum") || head.size() < 10 ||
        !(head[9] == ' ' || head[9] == '\t' || head[9] == '\n' || head[9] == '\r' || head[9] == '>')) {
      throw IndexMismatch{};
    }
    size_t cut = FindText(head, kArrayList, 0, kArrayListKey);
    if (cut == std::string_view::npos && got < r.limit - r.begin) {
      got = ReadInto(r.begin, std::min<uint64_t>(r.limit - r.begin, 64 * 1024), buffer);
      head = std::string_view(buffer.data(), got);
      cut = FindText(head, kArrayList, 0, kArrayListKey);
    }
    std::string_view text;
    thread_local std::string whole;
    if (cut != std::string_view::npos) {
      // The scan needs the element closed; the buffer is the reader's own, so the
      // closing tag is written over the start of the array list.
      constexpr std::string_view kClose = "</spectrum>";
      if (buffer.size() < cut + kClose.size()) buffer.resize(cut + kClose.size());
      buffer.replace(cut, kClose.size(), kClose);
      text = std::string_view(buffer.data(), cut + kClose.size());
    } else {
      whole = std::string(ReadElement(r, "</spectrum>", where(), buffer));
      text = whole;
    }
    if (encoding_ != pugi::encoding_utf8) {
      // Latin-1: every byte is the code point of the same number.
      std::string utf8;
      utf8.reserve(text.size() + text.size() / 8);
      for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
          utf8 += c;
        } else {
          utf8 += static_cast<char>(0xC0 | (b >> 6));
          utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
      }
      whole = std::move(utf8);
      text = whole;
    }
    thread_local SpectrumHeader header;
    std::string error;
    if (!header.Read(text, ReaderWants, expand_group, error)) {
      throw BadData(path_, where() + ": malformed XML (" + error + ")");
    }
    native_ids_[i] = std::string(header.id);
    scans[i] = ParseScanInfo(header, Where(*this, i));
  };
  {
    const unsigned threads = std::max(1u, std::min(options.decode_threads, 8u));
    std::atomic<size_t> next{0};
    std::mutex failure_mutex;
    std::optional<std::pair<size_t, std::exception_ptr>> failure;  // the first failing spectrum wins
    auto work = [&] {
      for (size_t i; (i = next.fetch_add(64)) < spectra_.size();) {
        for (size_t j = i; j < std::min(i + 64, spectra_.size()); ++j) {
          try {
            read_header(j);
          } catch (...) {
            std::lock_guard lock(failure_mutex);
            if (!failure || j < failure->first) failure.emplace(j, std::current_exception());
            return;
          }
        }
      }
    };
    auto run = [&] {
      next = 0;
      failure.reset();
      {
        // Joined on every way out: a joinable thread destroyed ends the process.
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) {
          try {
            pool.emplace_back(work);
          } catch (const std::system_error&) {
            break;  // no more threads to be had: this thread and those started do the work
          }
        }
        work();
      }
      if (failure) std::rethrow_exception(failure->second);
    };
    try {
      run();
    } catch (const IndexMismatch&) {
      // Only indexed files get here: an offset that does not start a spectrum.
      AddWarning(path_.string() + ": the index offsets of the spectra are wrong; the spectra were located by reading the whole file");
      ScanForElements();
      scans.assign(spectra_.size(), ScanInfo{});
      native_ids_.assign(spectra_.size(), std::string());
      run();
    }
  }
  if (spectra_.empty() && chromatograms_.empty()) throw NoSpectraError(path_);
  CheckPrecursorReferences(scans);

  // One TIC rule for the whole file: the values the file records when it records one
  // for every scan with points, else the sums of the stored intensities everywhere
  // (a mixture would put recorded and summed values side by side in one trace).
  const bool all_recorded = std::all_of(scans.begin(), scans.end(), [](const ScanInfo& s) {
    return s.tic_recorded || s.point_count == 0;
  });
  std::vector<size_t> need_data;  // scans whose TIC or m/z span must come from the points
  for (size_t i = 0; i < scans.size(); ++i) {
    if (!all_recorded || !scans[i].observed_range) need_data.push_back(i);
  }

  std::vector<StoredChromatogram> chromatograms;
  std::vector<AdcChannel> adc;
  ReadChromatograms(chromatograms, adc);
  std::string name = run_id_.empty() ? path.stem().string() : run_id_;
  if (!need_data.empty()) {
    // Decode needs the scan list of a sample to exist.
    samples_.emplace_back(name, scans, std::vector<AdcChannel>{});
    for (size_t i : need_data) {
      // One damaged spectrum must not close the whole run: it reads as empty here,
      // and reading it later raises the error with its details.
      Spectrum s;
      try {
        s = Decode(0, i);
      } catch (const Error& e) {
        if (e.number() != kBadData) throw;
        AddScanWarning(SpectrumName(i), "its points cannot be read, so its TIC reads as 0");
      }
      if (!all_recorded) {
        double tic = 0;
        for (double y : s.intensity) tic += y;
        scans[i].total_ion_current = tic;
        scans[i].tic_recorded = false;
      }
      if (!scans[i].observed_range && !s.mz.empty()) scans[i].observed_range = MzRange{s.mz.front(), s.mz.back()};
    }
  }
  samples_.clear();
  samples_.emplace_back(std::move(name), std::move(scans), std::move(adc), method_name_);
  samples_.back().SetChromatograms(std::move(chromatograms));
}

// A precursor's spectrumRef must name an earlier scan of the file; a reference to
// nothing is reported (the scan's parent is then found from the cycle).
void MzmlFile::CheckPrecursorReferences(const std::vector<ScanInfo>& scans) {
  std::map<std::string_view, size_t> index_of;
  for (size_t i = 0; i < scans.size(); ++i) index_of.emplace(scans[i].native_id, i);
  for (size_t i = 0; i < scans.size(); ++i) {
    const auto& p = scans[i].precursor;
    if (!p || p->spectrum_ref.empty()) continue;
    auto it = index_of.find(p->spectrum_ref);
    if (it == index_of.end() || it->second >= i) {
      AddScanWarning(SpectrumName(i), "the precursor refers to spectrum \"" + p->spectrum_ref + "\", which " +
                                          (it == index_of.end() ? "the file does not hold" : "does not come before it"));
    }
  }
}

void MzmlFile::ReadProlog() {
  std::string head = ReadBytes(0, std::min<uint64_t>(size_, 64 * 1024));
  size_t start = 0;
  if (head.size() >= 3 && static_cast<uint8_t>(head[0]) == 0xEF && static_cast<uint8_t>(head[1]) == 0xBB &&
      static_cast<uint8_t>(head[2]) == 0xBF) {
    start = 3;
  }
  if (head.size() >= 2 && ((static_cast<uint8_t>(head[0]) == 0xFF && static_cast<uint8_t>(head[1]) == 0xFE) ||
                           (static_cast<uint8_t>(head[0]) == 0xFE && static_cast<uint8_t>(head[1]) == 0xFF))) {
    throw BadData(path_, "UTF-16 files are not supported; convert the file to UTF-8");
  }
  // Grow the prolog until the run starts (the header lists can be long).
  while (head.find("<spectrumList") == std::string::npos && head.find("<chromatogramList") == std::string::npos &&
         head.size() < size_ && head.size() < kMaxPrologBytes) {
    head = ReadBytes(0, std::min<uint64_t>({size_, head.size() * 4, kMaxPrologBytes}));
  }
  const std::string_view view(head);
  const size_t root = std::min(view.find("<mzML"), view.find("<indexedmzML"));
  // Anywhere in the prolog: a comment can hold "<mzML" before the declaration.
  const size_t doctype = view.find("<!DOCTYPE");
  if (doctype != std::string_view::npos) {
    // mzML has no document type; a declaration here can only define entities, which
    // a reader must not expand (billion laughs, external files). Refuse the file.
    throw BadData(path_, "the file declares a document type (entity definitions are not accepted in mzML)");
  }
  if (root == std::string_view::npos) throw BadData(path_, "not an mzML file (no <mzML> element)");
  for (size_t i = start; i < root; ++i) {
    const unsigned char c = static_cast<unsigned char>(view[i]);
    if (c == 0) throw BadData(path_, "not an mzML file (binary content)");
  }
  indexed_ = view.compare(root, 12, "<indexedmzML") == 0;

  // The declared encoding: Latin-1 files are common from older writers. A UTF-16
  // declaration over 8-bit content is a writer's mistake; the bytes decide.
  const size_t decl_end = view.find("?>");
  if (view.substr(0, 5 + start).find("<?xml") != std::string_view::npos && decl_end != std::string_view::npos) {
    const std::string decl = ToLowerAscii(view.substr(0, decl_end));
    if (decl.find("iso-8859-1") != std::string::npos || decl.find("latin1") != std::string::npos ||
        decl.find("latin-1") != std::string::npos) {
      encoding_ = pugi::encoding_latin1;
    } else if (decl.find("utf-16") != std::string::npos) {
      AddWarning(path_.string() + ": the file declares UTF-16 but holds 8-bit text; read as UTF-8");
    }
  }

  auto section = [&](std::string_view open, std::string_view close) -> std::string {
    const size_t a = view.find(open);
    if (a == std::string_view::npos) return {};
    const size_t b = view.find(close, a);
    if (b == std::string_view::npos) return {};
    return std::string(view.substr(a, b + close.size() - a));
  };
  if (std::string groups = section("<referenceableParamGroupList", "</referenceableParamGroupList>"); !groups.empty()) {
    pugi::xml_document doc;
    if (doc.load_buffer(groups.data(), groups.size(), pugi::parse_default, encoding_)) {
      for (auto g : doc.first_child().children("referenceableParamGroup")) {
        auto& owned = param_groups_[g.attribute("id").as_string()];
        for (auto c : g.children("cvParam")) {
          owned.push_back({c.attribute("accession").as_string(), c.attribute("value").as_string(),
                           c.attribute("unitAccession").as_string(), c.attribute("unitName").as_string(),
                           c.attribute("name").as_string()});
        }
      }
    }
  }
  if (std::string configs = section("<instrumentConfigurationList", "</instrumentConfigurationList>"); !configs.empty()) {
    pugi::xml_document doc;
    if (doc.load_buffer(configs.data(), configs.size(), pugi::parse_default, encoding_)) {
      for (auto ic : doc.first_child().children("instrumentConfiguration")) {
        // The analyzer that produces the spectrum is the last one in the beam path.
        Analyzer analyzer = Analyzer::kUnknown;
        int best_order = -1;
        for (auto a : ic.child("componentList").children("analyzer")) {
          const int order = a.attribute("order").as_int();
          std::vector<Param> params;
          Params(a, params);
          for (const Param& p : params) {
            const Analyzer found = AnalyzerOf(p.accession);
            if (found != Analyzer::kUnknown && order >= best_order) {
              analyzer = found;
              best_order = order;
            }
          }
        }
        analyzers_[ic.attribute("id").as_string()] = analyzer;
      }
    }
  }
  const size_t run = view.find("<run");
  if (run != std::string_view::npos) {
    const size_t end = view.find('>', run);
    if (end != std::string_view::npos) {
      std::string tag(view.substr(run, end - run));
      if (!tag.empty() && tag.back() == '/') tag.pop_back();
      tag += "/>";
      pugi::xml_document doc;
      if (doc.load_buffer(tag.data(), tag.size(), pugi::parse_default, encoding_)) {
        run_id_ = doc.child("run").attribute("id").as_string();
        default_configuration_ = doc.child("run").attribute("defaultInstrumentConfigurationRef").as_string();
      }
      // The acquisition method this host writes as a user parameter of the run.
      const size_t list = std::min(view.find("<spectrumList", end), view.find("<chromatogramList", end));
      if (list != std::string_view::npos) {
        std::string body(view.substr(end + 1, list - end - 1));
        body = "<run>" + body + "</run>";
        pugi::xml_document run_doc;
        if (run_doc.load_buffer(body.data(), body.size(), pugi::parse_default, encoding_)) {
          for (auto p : run_doc.child("run").children("userParam")) {
            const std::string_view param = p.attribute("name").as_string();
            if (param == "acquisition method") method_name_ = p.attribute("value").as_string();
            if (param == "detector") detector_ = p.attribute("value").as_string();
            if (param == "signal_info") signal_info_ = p.attribute("value").as_string();
            if (param == "signal_unit") signal_unit_ = p.attribute("value").as_string();
          }
        }
      }
    }
  }
}

// Reads the index of an indexed mzML. False (with a warning) when it is missing or
// any offset does not point at the element it names; the caller then scans.
bool MzmlFile::ReadIndex() {
  const uint64_t tail_size = std::min<uint64_t>(size_, 4096);
  const std::string tail = ReadBytes(size_ - tail_size, tail_size);
  const size_t tag = tail.rfind("<indexListOffset>");
  auto fail = [&](const std::string& why) {
    AddWarning(path_.string() + ": " + why + "; the spectra were located by reading the whole file");
    return false;
  };
  if (tag == std::string::npos) return fail("the index is missing");
  const size_t digits = tag + std::strlen("<indexListOffset>");
  const size_t close = tail.find('<', digits);
  uint64_t list_offset = 0;
  if (close == std::string::npos) return fail("the index offset is unreadable");
  auto [p, ec] = std::from_chars(tail.data() + digits, tail.data() + close, list_offset);
  if (ec != std::errc() || p != tail.data() + close || list_offset >= size_) {
    return fail("the index offset lies outside the file");
  }
  // Some writers point at the indentation before the element; allow that much.
  {
    const std::string lead = ReadBytes(list_offset, 64);
    const size_t skip = lead.find_first_not_of(" \t\r\n");
    if (skip != std::string::npos) list_offset += skip;
  }
  if (!ValidOffset(list_offset, "<indexList")) return fail("the index offset does not point at the index");
  const std::string index = ReadBytes(list_offset, size_ - list_offset);
  std::vector<uint64_t> spectrum_offsets, chromatogram_offsets;
  std::vector<uint64_t>* current = nullptr;
  size_t pos = 0;
  while (pos < index.size()) {
    const size_t lt = index.find('<', pos);
    if (lt == std::string::npos) break;
    if (index.compare(lt, 7, "<index ") == 0) {
      const size_t end = index.find('>', lt);
      const std::string_view head(index.data() + lt, (end == std::string::npos ? index.size() : end) - lt);
      current = head.find("\"spectrum\"") != std::string_view::npos       ? &spectrum_offsets
                : head.find("\"chromatogram\"") != std::string_view::npos ? &chromatogram_offsets
                                                                           : nullptr;
    } else if (index.compare(lt, 8, "<offset ") == 0 && current != nullptr) {
      const size_t gt = index.find('>', lt);
      const size_t close_tag = index.find('<', gt == std::string::npos ? lt : gt);
      if (gt == std::string::npos || close_tag == std::string::npos) return fail("the index is truncated");
      uint64_t v = 0;
      auto [q, e2] = std::from_chars(index.data() + gt + 1, index.data() + close_tag, v);
      if (e2 != std::errc() || q != index.data() + close_tag) return fail("the index holds an unreadable offset");
      current->push_back(v);
    }
    pos = lt + 1;
  }
  // Every offset must lie before the index and increase; each spectrum offset is
  // also checked against the text when its header is read (IndexMismatch), so here
  // only the first and last are read.
  auto check = [&](const std::vector<uint64_t>& offsets, std::string_view tag_name) {
    for (size_t i = 0; i < offsets.size(); ++i) {
      if (offsets[i] >= list_offset || (i > 0 && offsets[i] <= offsets[i - 1])) return false;
    }
    if (offsets.empty()) return true;
    if (tag_name == "<chromatogram") {
      for (uint64_t o : offsets) if (!ValidOffset(o, tag_name)) return false;
      return true;
    }
    return ValidOffset(offsets.front(), tag_name) && ValidOffset(offsets.back(), tag_name);
  };
  if (!check(spectrum_offsets, "<spectrum")) return fail("the index offsets of the spectra are wrong");
  if (!check(chromatogram_offsets, "<chromatogram")) return fail("the index offsets of the chromatograms are wrong");
  auto ranges = [&](const std::vector<uint64_t>& offsets, std::vector<Range>& out) {
    for (size_t i = 0; i < offsets.size(); ++i) {
      uint64_t limit = list_offset;
      for (const auto* others : {&spectrum_offsets, &chromatogram_offsets}) {
        auto it = std::upper_bound(others->begin(), others->end(), offsets[i]);
        if (it != others->end()) limit = std::min(limit, *it);
      }
      out.push_back({offsets[i], limit});
    }
  };
  ranges(spectrum_offsets, spectra_);
  ranges(chromatogram_offsets, chromatograms_);
  return true;
}

// Finds every <spectrum> and <chromatogram> by reading the file once. Elements
// that never close (a truncated file) are dropped with a warning.
void MzmlFile::ScanForElements() {
  spectra_.clear();
  chromatograms_.clear();
  constexpr uint64_t kBlock = 4u << 20;
  constexpr size_t kOverlap = 32;
  // Start offsets of the element being read; kNone while outside one.
  constexpr uint64_t kNone = ~uint64_t{0};
  uint64_t open_spectrum = kNone;
  uint64_t open_chromatogram = kNone;
  bool saw_end = false;
  uint64_t base = 0;
  std::string carry;
  while (base < size_) {
    std::string block = carry + ReadBytes(base, std::min<uint64_t>(kBlock, size_ - base));
    const uint64_t block_start = base - carry.size();
    base += block.size() - carry.size();
    size_t pos = 0;
    const size_t scan_end = base >= size_ ? block.size() : block.size() - kOverlap;
    while (pos < scan_end) {
      const size_t lt = block.find('<', pos);
      if (lt == std::string::npos || lt >= scan_end) break;
      std::string_view rest(block.data() + lt, block.size() - lt);
      auto is = [&](std::string_view t) {
        return rest.size() > t.size() && rest.compare(0, t.size(), t) == 0 &&
               (rest[t.size()] == ' ' || rest[t.size()] == '\t' || rest[t.size()] == '\n' ||
                rest[t.size()] == '\r' || rest[t.size()] == '>');
      };
      const uint64_t at = block_start + lt;
      if (is("<spectrum")) {
        if (open_spectrum != kNone) AddWarning(path_.string() + ": spectrum at byte " + std::to_string(open_spectrum) + " never closes; skipped");
        open_spectrum = at;
      } else if (rest.compare(0, 11, "</spectrum>") == 0 && open_spectrum != kNone) {
        spectra_.push_back({open_spectrum, at + 11});
        open_spectrum = kNone;
      } else if (is("<chromatogram")) {
        open_chromatogram = at;
      } else if (rest.compare(0, 15, "</chromatogram>") == 0 && open_chromatogram != kNone) {
        chromatograms_.push_back({open_chromatogram, at + 15});
        open_chromatogram = kNone;
      } else if (rest.compare(0, 7, "</mzML>") == 0) {
        saw_end = true;
      }
      pos = lt + 1;
    }
    carry = block.substr(scan_end);
  }
  if (open_spectrum != kNone) {
    AddWarning(path_.string() + ": the file ends inside a spectrum (byte " + std::to_string(open_spectrum) +
               "); the spectra before it were read");
  }
  if (!saw_end) {
    AddWarning(path_.string() + ": the file is incomplete (no </mzML>); " + std::to_string(spectra_.size()) +
               " complete spectra were read");
  }
}

template <class Node>
void MzmlFile::Params(const Node& node, std::vector<Param>& out) const {
  for (auto child : node.children()) {
    const std::string_view name = child.name();
    if (name == "cvParam") {
      // One pass over the attributes: this runs for every parameter of every scan.
      Param p;
      for (auto a = child.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view an = a.name();
        if (an == "accession") p.accession = a.value();
        else if (an == "value") p.value = a.value();
        else if (an == "unitAccession") p.unit = a.value();
        else if (an == "unitName") p.unit_name = a.value();
        else if (an == "name") p.name = a.value();
      }
      out.push_back(p);
    } else if (name == "referenceableParamGroupRef") {
      // Groups were read with the header and live as long as the file.
      auto it = param_groups_.find(child.attribute("ref").as_string());
      if (it == param_groups_.end()) continue;
      for (const OwnedParam& p : it->second) out.push_back({p.accession, p.value, p.unit, p.unit_name, p.name});
    }
  }
}

std::optional<double> MzmlFile::Number(const Param& p, const Where& where) const {
  if (auto v = ToDouble(p.value)) return v;
  // A writer running in a comma locale: one comma, no point. Read it and say so.
  std::string text(p.value);
  if (std::count(text.begin(), text.end(), ',') == 1 && text.find('.') == std::string::npos) {
    std::replace(text.begin(), text.end(), ',', '.');
    if (auto v = ToDouble(text)) {
      AddScanWarning(where.Text(), std::string(p.accession) + " is written with a decimal comma");
      return v;
    }
  }
  throw BadData(path_, where.Text() + ": " + std::string(p.accession) + " has the non-numeric value \"" +
                           std::string(p.value) + "\"");
}

int64_t MzmlFile::Whole(const Param& p, const Where& where, int64_t low, int64_t high) const {
  const double v = *Number(p, where);
  if (!(v >= static_cast<double>(low) && v <= static_cast<double>(high)) || v != std::floor(v)) {
    throw BadData(path_, where.Text() + ": " + std::string(p.accession) + " has the value \"" + std::string(p.value) +
                             "\", not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return static_cast<int64_t>(v);
}

std::string MzmlFile::SpectrumName(size_t scan) const {
  std::string name = "spectrum " + std::to_string(scan);
  if (scan < native_ids_.size() && !native_ids_[scan].empty()) name += " (" + native_ids_[scan] + ")";
  return name;
}

std::string Where::Text() const { return text_ != nullptr ? *text_ : file_->SpectrumName(scan_); }

// The value of a <userParam> child named `name`; nothing when there is none.
template <class Node>
std::optional<std::string_view> UserParam(const Node& node, std::string_view name) {
  for (auto u : node.children("userParam")) {
    if (name == u.attribute("name").as_string()) return std::string_view(u.attribute("value").as_string());
  }
  return std::nullopt;
}

// A whole number at the start of an attribute value (white space and '+' before it
// allowed); 0 when there is none.
unsigned long long LeadingWhole(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r')) {
    v.remove_prefix(1);
  }
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  unsigned long long n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  return ec == std::errc() ? n : 0;
}

ScanInfo MzmlFile::ParseScanInfo(const SpectrumHeader& header, const Where& where) const {
  ScanInfo info;
  info.native_id = std::string(header.id);
  info.point_count = LeadingWhole(header.default_array_length);
  bool level_given = false;
  std::optional<std::string_view> filter;
  info.stated = 0;
  // The spectrum's own parameters, then those mzML 1.0 kept in <spectrumDescription>.
  for (const std::vector<Param>* list : {&header.params, &header.description_params}) {
    for (const Param& p : *list) {
      if (p.accession == cv::kMsLevel) {
        info.ms_level = static_cast<int>(Whole(p, where, 1, 100));
        level_given = true;
      } else if (p.accession == cv::kMs1Spectrum) {
        if (!level_given) info.ms_level = 1;
        info.stated |= stated::kSpectrumType;
      } else if (p.accession == cv::kMsnSpectrum) {
        info.stated |= stated::kSpectrumType;
      } else if (p.accession == cv::kPositive) {
        info.polarity = Polarity::kPositive;
        info.stated |= stated::kPolarity;
      } else if (p.accession == cv::kNegative) {
        info.polarity = Polarity::kNegative;
        info.stated |= stated::kPolarity;
      } else if (p.accession == cv::kCentroid) {
        info.centroided = true;
        info.stated |= stated::kRepresentation;
      } else if (p.accession == cv::kProfile) {
        info.centroided = false;
        info.stated |= stated::kRepresentation;
      } else if (p.accession == cv::kSimSpectrum) {
        info.mode = ScanMode::kSelectedIon;
        info.stated |= stated::kSpectrumType;
      } else if (p.accession == cv::kSrmSpectrum) {
        info.mode = ScanMode::kSelectedReaction;
        info.stated |= stated::kSpectrumType;
      } else if (p.accession == cv::kMassSpectrum || p.accession == cv::kSpectrumRepresentation ||
                 p.accession == cv::kSpectrumType || p.accession == cv::kScanPolarity) {
        info.kind_terms.push_back(TermOf(p));
      } else if (p.accession == cv::kTic) {
        info.total_ion_current = Number(p, where).value_or(0);
        info.tic_recorded = true;
      } else if (p.accession == cv::kBasePeakMz) {
        info.base_peak_mz = Number(p, where).value_or(0);
      } else if (p.accession == cv::kBasePeakIntensity) {
        info.base_peak_intensity = Number(p, where).value_or(0);
      } else if (p.accession == cv::kLowestMz || p.accession == cv::kHighestMz) {
        const double v = Number(p, where).value_or(0);
        if (!info.observed_range) info.observed_range = MzRange{v, v};
        info.stated |= stated::kObservedRange;
        if (p.accession == cv::kLowestMz) info.observed_range->low = v; else info.observed_range->high = v;
      } else if (p.accession == cv::kFilterString) {
        filter = p.value;
      }
    }
  }
  if (info.ms_level < 1) throw BadData(path_, where.Text() + ": invalid MS level");
  if (!filter) filter = header.filter;

  std::optional<std::string_view> own_configuration;
  const SpectrumHeader::Scan* scan = header.ChosenScan();
  bool have_time = false;
  if (scan) {
    own_configuration = scan->configuration;
    for (const Param& p : scan->params) {
      if (p.accession == cv::kScanStartTime) {
        const double t = *Number(p, where);
        const bool minutes = p.unit == cv::kMinuteUo || p.unit == cv::kMinuteMs || p.unit_name == "minute";
        info.time_minutes = minutes ? t : t / 60.0;
        have_time = true;
      } else if (p.accession == cv::kFilterString) {
        filter = p.value;
      }
    }
    if (!filter) filter = scan->filter;
    for (size_t w = 0; w < scan->window_starts.size(); ++w) {
      const size_t end = w + 1 < scan->window_starts.size() ? scan->window_starts[w + 1] : scan->window_params.size();
      std::optional<double> low, high;
      for (size_t k = scan->window_starts[w]; k < end; ++k) {
        const Param& p = scan->window_params[k];
        if (p.accession == cv::kWindowLower) low = Number(p, where);
        if (p.accession == cv::kWindowUpper) high = Number(p, where);
      }
      if (low && high && *low <= *high) {
        if (!info.scan_window) info.scan_window = MzRange{*low, *high};
        info.scan_window->low = std::min(info.scan_window->low, *low);
        info.scan_window->high = std::max(info.scan_window->high, *high);
      }
    }
  }
  if (!have_time) AddScanWarning(where.Text(), "no scan start time");
  if (filter) {
    if (filter->size() > kMaxFilterString) {
      AddScanWarning(where.Text(), "the filter string is " + std::to_string(filter->size()) + " bytes long; only its first " +
                                std::to_string(kMaxFilterString) + " were kept");
      filter = filter->substr(0, kMaxFilterString);
    }
    info.description = std::string(*filter);
  }

  // The analyzer, scan by scan: a hybrid instrument records trap and orbitrap scans
  // in one run, so the run's default configuration alone types them wrongly.
  auto configured = [&](std::string_view id) {
    auto it = analyzers_.find(id);
    return it == analyzers_.end() ? Analyzer::kUnknown : it->second;
  };
  if (own_configuration) info.analyzer = configured(*own_configuration);
  if (info.analyzer == Analyzer::kUnknown) info.analyzer = AnalyzerFromFilter(info.description);
  if (info.analyzer == Analyzer::kUnknown) info.analyzer = configured(default_configuration_);

  // The spectrum's precursor list, else (mzML 1.0) its description's.
  const bool from_description = !header.has_precursor_list;
  std::vector<Precursor> precursors;
  for (size_t k = 0; k < header.precursor_count; ++k) {
    const SpectrumHeader::Precursor& precursor = header.precursors[k];
    if (precursor.from_description != from_description) continue;
    if (auto p = ParsePrecursor(precursor, where)) precursors.push_back(std::move(*p));
  }
  if (!precursors.empty()) {
    // An MSn scan may list its whole chain of precursors; the one it was selected
    // with is the last of the filter string's chain, else the file's last entry.
    size_t chosen = precursors.size() - 1;
    const std::vector<double> chain =
        precursors.size() > 1 ? FilterPrecursorChain(info.description) : std::vector<double>();
    if (!chain.empty()) {
      for (size_t i = 0; i < precursors.size(); ++i) {
        if (std::abs(precursors[i].mz - chain.back()) <= 0.006) chosen = i;
      }
    }
    info.precursor = std::move(precursors[chosen]);
  }
  if (info.ms_level >= 2 && !info.precursor) {
    AddScanWarning(where.Text(), "an MS" + std::to_string(info.ms_level) + " spectrum without a precursor; its precursor m/z reads as 0");
  }
  if (auto why = ImplausibleScanValue(info)) throw BadData(path_, where.Text() + ": " + *why);
  return info;
}

std::optional<Precursor> MzmlFile::ParsePrecursor(const SpectrumHeader::Precursor& precursor,
                                                  const Where& where) const {
  Precursor pr;
  std::optional<double> target, lower, upper, selected;
  for (const Param& p : precursor.isolation) {
    if (p.accession == cv::kIsolationTarget) target = Number(p, where);
    if (p.accession == cv::kIsolationLower) lower = Number(p, where);
    if (p.accession == cv::kIsolationUpper) upper = Number(p, where);
  }
  // mzML 1.0 put the selected ion's parameters straight into <ionSelection>.
  for (const Param& p : precursor.Ion()) {
    if (p.accession == cv::kSelectedIonMz || p.accession == cv::kSelectedIonMzV10) selected = Number(p, where);
    if (p.accession == cv::kCharge) pr.charge = static_cast<int16_t>(Whole(p, where, -1000, 1000));
    if (p.accession == cv::kPeakIntensity) pr.intensity = Number(p, where).value_or(0);
  }
  for (const Param& p : precursor.activation) {
    if (p.accession == cv::kCollisionEnergy) {
      pr.collision_energy = Number(p, where).value_or(0);
    } else {
      pr.activation.push_back(TermOf(p));
    }
  }
  pr.spectrum_ref = precursor.spectrum_ref;
  // A precursor spectrum outside the file (this host's export writes a reference to a
  // survey the run does not hold so).
  if (pr.spectrum_ref.empty()) pr.spectrum_ref = precursor.external_spectrum_id;
  if (!selected && !target) return std::nullopt;
  pr.mz = selected ? *selected : *target;
  pr.isolation_target = target;
  auto sane = [](const std::optional<double>& offset) {
    return !offset || (std::isfinite(*offset) && *offset >= 0 && *offset <= kMaxIsolationOffset);
  };
  if (!sane(lower) || !sane(upper)) {
    AddScanWarning(where.Text(), "the isolation window offsets are not a window (negative, not numbers or over 1000); they were left out");
  } else if (lower || upper) {
    const double centre = target ? *target : pr.mz;
    pr.isolation = MzRange{centre - lower.value_or(0), centre + upper.value_or(0)};
  }
  return pr;
}

// The value of attribute `name` in a start tag's text; empty when absent.
std::string_view Attribute(std::string_view tag, std::string_view name) {
  size_t pos = 0;
  while ((pos = tag.find(name, pos)) != std::string_view::npos) {
    const size_t after = pos + name.size();
    const bool starts = pos > 0 && (tag[pos - 1] == ' ' || tag[pos - 1] == '\t' || tag[pos - 1] == '\n' || tag[pos - 1] == '\r');
    size_t eq = after;
    while (eq < tag.size() && (tag[eq] == ' ' || tag[eq] == '\t')) ++eq;
    if (starts && eq < tag.size() && tag[eq] == '=') {
      size_t q = eq + 1;
      while (q < tag.size() && (tag[q] == ' ' || tag[q] == '\t')) ++q;
      if (q < tag.size() && (tag[q] == '"' || tag[q] == '\'')) {
        const size_t end = tag.find(tag[q], q + 1);
        if (end != std::string_view::npos) return tag.substr(q + 1, end - q - 1);
      }
    }
    pos = after;
  }
  return {};
}

std::vector<MzmlFile::RawArray> MzmlFile::ScanArrays(std::string_view list, const std::string& where) const {
  std::vector<RawArray> arrays;
  constexpr std::string_view kOpen = "<binaryDataArray";
  size_t pos = 0;
  while ((pos = FindText(list, kOpen, pos)) != std::string_view::npos) {
    const size_t after = pos + kOpen.size();
    if (after >= list.size() || !(list[after] == ' ' || list[after] == '>' || list[after] == '\t' ||
                                  list[after] == '\n' || list[after] == '\r')) {
      pos = after;
      continue;
    }
    const size_t tag_end = list.find('>', after);
    if (tag_end == std::string_view::npos) throw BadData(path_, where + ": unterminated binary data array");
    RawArray array;
    const std::string_view open_tag = list.substr(pos, tag_end - pos);
    if (const auto n = Attribute(open_tag, "arrayLength"); !n.empty()) {
      size_t v = 0;
      auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
      if (ec != std::errc() || p != n.data() + n.size()) throw BadData(path_, where + ": unreadable arrayLength");
      array.array_length = v;
    }
    // Walk the child elements up to </binaryDataArray>; the base64 text is stepped
    // over with one search for its closing '<'.
    bool have_binary = false, closed = false;
    size_t lt = list.find('<', tag_end);
    while (lt != std::string_view::npos) {
      const std::string_view rest = list.substr(lt);
      const size_t gt = rest.find('>');
      if (gt == std::string_view::npos) break;
      const std::string_view tag = rest.substr(0, gt);
      if (rest.starts_with("</binaryDataArray>")) {
        closed = true;
        pos = lt + 18;
        break;
      }
      if (rest.starts_with("<cvParam")) {
        array.params.push_back({Attribute(tag, "accession"), Attribute(tag, "value"), Attribute(tag, "unitAccession"),
                                Attribute(tag, "unitName"), Attribute(tag, "name")});
      } else if (rest.starts_with("<referenceableParamGroupRef")) {
        if (auto it = param_groups_.find(Attribute(tag, "ref")); it != param_groups_.end()) {
          for (const OwnedParam& p : it->second) array.params.push_back({p.accession, p.value, p.unit, p.unit_name, p.name});
        }
      } else if (rest.starts_with("<binary>")) {
        const size_t close = rest.find('<', 8);
        if (close == std::string_view::npos || !rest.substr(close).starts_with("</binary>")) {
          throw BadData(path_, where + ": unterminated <binary> element");
        }
        array.binary = rest.substr(8, close - 8);
        have_binary = true;
        lt += close + 9;
        lt = list.find('<', lt);
        continue;
      } else if (rest.starts_with("<binary/>") || rest.starts_with("<binary />")) {
        have_binary = true;
      }
      lt = list.find('<', lt + gt);
    }
    if (!closed) throw BadData(path_, where + ": unterminated binary data array");
    if (!have_binary) throw BadData(path_, where + ": binary data array without <binary>");
    arrays.push_back(std::move(array));
  }
  return arrays;
}

MzmlFile::Arrays MzmlFile::DecodeArrays(std::string_view list, size_t declared, const std::string& where) const {
  Arrays arrays;
  thread_local std::vector<uint8_t> raw, inflated;  // reused: no allocation per array
  for (const RawArray& array : ScanArrays(list, where)) {
    const size_t count = array.array_length.value_or(declared);
    const std::vector<Param>& params = array.params;
    enum class Kind { kOther, kMz, kIntensity, kTime } kind = Kind::kOther;
    int width = 0;
    bool integer = false, zlib = false;
    codec::Numpress numpress = codec::Numpress::kNone;
    for (const Param& p : params) {
      const auto a = p.accession;
      if (a == cv::kMzArray) kind = Kind::kMz;
      else if (a == cv::kIntensityArray) kind = Kind::kIntensity;
      else if (a == cv::kTimeArray) kind = Kind::kTime;
      else if (a == cv::kFloat32) width = 4;
      else if (a == cv::kFloat64) width = 8;
      else if (a == cv::kInt32) { width = 4; integer = true; }
      else if (a == cv::kInt64) { width = 8; integer = true; }
      else if (a == cv::kZlib) zlib = true;
      else if (a == cv::kNumpressLinear) numpress = codec::Numpress::kLinear;
      else if (a == cv::kNumpressPic) numpress = codec::Numpress::kPic;
      else if (a == cv::kNumpressSlof) numpress = codec::Numpress::kSlof;
      else if (a == cv::kNumpressLinearZlib) { numpress = codec::Numpress::kLinear; zlib = true; }
      else if (a == cv::kNumpressPicZlib) { numpress = codec::Numpress::kPic; zlib = true; }
      else if (a == cv::kNumpressSlofZlib) { numpress = codec::Numpress::kSlof; zlib = true; }
    }
    const char* label = kind == Kind::kMz ? "m/z array" : kind == Kind::kIntensity ? "intensity array"
                        : kind == Kind::kTime ? "time array" : "data array";
    auto fail = [&](const std::string& why) { return BadData(path_, where + ", " + label + ": " + why); };
    // The declared length decides how much may be inflated, so it is bounded first:
    // a length beyond the cap is damage or a decompression bomb.
    if (count > kMaxArrayValues) {
      throw fail("declares " + std::to_string(count) + " values, more than the " + std::to_string(kMaxArrayValues) +
                 " an array may hold");
    }
    if (width == 0 && numpress == codec::Numpress::kNone) throw fail("no numeric type given");
    if (auto why = codec::DecodeBase64(array.binary, raw)) throw fail(*why);
    // The most bytes `count` values can take in this encoding: nothing larger is
    // inflated or decoded.
    const size_t most = numpress != codec::Numpress::kNone ? codec::NumpressMaxBytes(numpress, count)
                                                           : count * static_cast<size_t>(width);
    const std::vector<uint8_t>* bytes = &raw;
    if (zlib) {
      // Never past the most that deflate can expand either, so that a forged length
      // over a short stream does not allocate what it declares.
      if (auto why = codec::Inflate(raw, std::min<size_t>(most, raw.size() * 1032 + 64), inflated)) throw fail(*why);
      bytes = &inflated;
    } else if (raw.size() > most) {
      if (numpress == codec::Numpress::kNone) {
        throw fail("holds " + std::to_string(raw.size() / static_cast<size_t>(width)) + " values but declares " +
                   std::to_string(count));
      }
      throw fail("holds " + std::to_string(raw.size()) + " bytes, more than " + std::to_string(count) +
                 " values take");
    }
    std::vector<double> values;
    if (numpress != codec::Numpress::kNone) {
      if (auto why = codec::DecodeNumpress(numpress, *bytes, values)) throw fail(*why);
    } else {
      if (bytes->size() % static_cast<size_t>(width) != 0) throw fail("byte length is not a multiple of the value size");
      const size_t n = bytes->size() / static_cast<size_t>(width);
      values.resize(n);
      const uint8_t* d = bytes->data();
      for (size_t i = 0; i < n; ++i) {
        if (width == 8) {
          if (integer) { int64_t v; std::memcpy(&v, d + 8 * i, 8); values[i] = static_cast<double>(v); }
          else { double v; std::memcpy(&v, d + 8 * i, 8); values[i] = v; }
        } else {
          if (integer) { int32_t v; std::memcpy(&v, d + 4 * i, 4); values[i] = v; }
          else { float v; std::memcpy(&v, d + 4 * i, 4); values[i] = v; }
        }
      }
    }
    if (values.size() != count) {
      throw fail("holds " + std::to_string(values.size()) + " values but declares " + std::to_string(count));
    }
    std::vector<CvTerm> terms;
    if (kind == Kind::kIntensity || kind == Kind::kOther) {
      for (const Param& p : params) {
        if (!IsEncodingTerm(p.accession)) terms.push_back(TermOf(p));
      }
    }
    switch (kind) {
      case Kind::kMz: arrays.mz = std::move(values); break;
      case Kind::kIntensity:
        arrays.intensity = std::move(values);
        arrays.intensity_terms = std::move(terms);
        break;
      case Kind::kTime: arrays.time = std::move(values); break;
      case Kind::kOther: arrays.others.push_back(DataArray{std::move(terms), std::move(values)}); break;
    }
  }
  return arrays;
}

Spectrum MzmlFile::Decode(size_t sample, size_t scan) const {
  const Sample& s = GetSample(sample);
  if (scan >= spectra_.size()) throw Error::SubscriptOutOfRange();
  const std::string where = SpectrumName(scan);
  thread_local std::string buffer;
  const std::string_view text = ReadElement(spectra_[scan], "</spectrum>", where, buffer);
  // Only the arrays are parsed here; the scan's details were read when the file opened.
  const size_t a = FindText(text, kArrayList, 0, kArrayListKey);
  Spectrum spectrum;
  spectrum.info = scan < s.Scans().size() ? s.Scans()[scan] : ScanInfo{};
  if (a == std::string::npos) {
    if (spectrum.info.point_count != 0) throw BadData(path_, where + ": no binary data arrays");
    return spectrum;
  }
  const size_t b = text.rfind("</binaryDataArrayList>");
  if (b == std::string_view::npos || b < a) throw BadData(path_, where + ": unterminated binary data array list");
  Arrays arrays = DecodeArrays(text.substr(a, b - a), spectrum.info.point_count, where);
  if (arrays.mz.size() != arrays.intensity.size()) {
    throw BadData(path_, where + ": m/z and intensity arrays differ in length");
  }
  // A further array belongs to the points only when it has one value for each; others
  // (a length of their own) are kept as they are.
  std::vector<std::vector<double>*> per_point;
  for (DataArray& extra : arrays.others) {
    if (extra.values.size() == arrays.mz.size()) per_point.push_back(&extra.values);
  }
  // Points that are not numbers cannot be drawn or summed; drop them and say so.
  size_t kept = 0;
  bool negative = false;
  for (size_t i = 0; i < arrays.mz.size(); ++i) {
    if (!std::isfinite(arrays.mz[i]) || !std::isfinite(arrays.intensity[i])) continue;
    negative = negative || arrays.intensity[i] < 0;
    arrays.mz[kept] = arrays.mz[i];
    arrays.intensity[kept] = arrays.intensity[i];
    for (auto* values : per_point) (*values)[kept] = (*values)[i];
    ++kept;
  }
  if (kept != arrays.mz.size()) {
    AddScanWarning(where, "points with NaN or infinite values were dropped");
    arrays.mz.resize(kept);
    arrays.intensity.resize(kept);
    for (auto* values : per_point) values->resize(kept);
  }
  if (negative) AddScanWarning(where, "negative intensities");
  if (!std::is_sorted(arrays.mz.begin(), arrays.mz.end())) {
    AddScanWarning(where, "m/z values were not in ascending order and were sorted");
    std::vector<size_t> order(arrays.mz.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return arrays.mz[x] < arrays.mz[y]; });
    auto reorder = [&](std::vector<double>& values) {
      std::vector<double> sorted(order.size());
      for (size_t i = 0; i < order.size(); ++i) sorted[i] = values[order[i]];
      values = std::move(sorted);
    };
    reorder(arrays.intensity);
    for (auto* values : per_point) reorder(*values);
    reorder(arrays.mz);
  }
  spectrum.mz = std::move(arrays.mz);
  spectrum.intensity = std::move(arrays.intensity);
  spectrum.extra_arrays = std::move(arrays.others);
  return spectrum;
}

// A channel's name: the chromatogram's id; a detector export that leaves it empty is
// named by its detector and signal ("UV WVL:280 nm").
std::string MzmlFile::AdcName(const std::string& id, size_t channel) const {
  if (!id.empty()) return id;
  std::string name = detector_;
  if (!signal_info_.empty()) name += (name.empty() ? "" : " ") + signal_info_;
  return name.empty() ? "channel " + std::to_string(channel + 1) : name;
}

void MzmlFile::ReadChromatograms(std::vector<StoredChromatogram>& stored, std::vector<AdcChannel>& adc) {
  for (size_t i = 0; i < chromatograms_.size(); ++i) {
    const std::string where = "chromatogram " + std::to_string(i);
    std::string buffer;
    std::string text(ReadElement(chromatograms_[i], "</chromatogram>", where, buffer));
    const std::string original = text;  // the in-place parse below rewrites `text`
    pugi::xml_document doc;
    auto result = doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, encoding_);
    if (!result) throw BadData(path_, where + ": malformed XML (" + result.description() + ")");
    const pugi::xml_node node = doc.child("chromatogram");
    std::vector<Param> params;
    Params(node, params);
    StoredChromatogram chromatogram;
    chromatogram.id = node.attribute("id").as_string();
    bool ms_trace = false;
    for (const Param& p : params) {
      chromatogram.params.push_back(TermOf(p));
      // Total-ion and base-peak traces are recomputed from the spectra; SRM and SIM
      // traces are mass-spectrometric data, not analog channels.
      if (p.accession == cv::kTicChromatogram || p.accession == cv::kBpcChromatogram ||
          p.accession == cv::kSrmChromatogram || p.accession == cv::kSicChromatogram) {
        ms_trace = true;
      }
    }
    auto target_of = [&](const pugi::xml_node& holder) -> std::optional<double> {
      std::vector<Param> wp;
      Params(holder.child("isolationWindow"), wp);
      for (const Param& p : wp) {
        if (p.accession == cv::kIsolationTarget) return Number(p, where);
      }
      return std::nullopt;
    };
    if (auto precursor = node.child("precursor")) chromatogram.precursor_mz = target_of(precursor);
    if (auto product = node.child("product")) chromatogram.product_mz = target_of(product);
    // A trace selected on an ion is mass-spectrometric. Detector exports carry empty
    // precursor and product elements (no target, or a target of 0) only because the
    // format asks for them; those stay detector traces.
    auto selects_ion = [](const std::optional<double>& target) { return target && *target > 0.0; };
    if (selects_ion(chromatogram.precursor_mz) || selects_ion(chromatogram.product_mz)) ms_trace = true;

    const size_t list_at = original.find("<binaryDataArrayList");
    const std::string_view list = list_at == std::string::npos ? std::string_view() : std::string_view(original).substr(list_at);
    Arrays arrays = DecodeArrays(list, node.attribute("defaultArrayLength").as_ullong(), where);
    // The values: the intensity array, else the first other array (detector exports
    // often file their signal as a "non-standard data array").
    const bool from_other = arrays.intensity.empty() && !arrays.others.empty();
    std::vector<double>& values = from_other ? arrays.others.front().values : arrays.intensity;
    chromatogram.value_terms = from_other ? arrays.others.front().terms : arrays.intensity_terms;
    if (arrays.time.size() != values.size()) throw BadData(path_, where + ": time and value arrays differ in length");
    // Time arrays state their unit on the array; seconds unless minutes are named.
    bool minutes = false;
    std::string value_unit;  // the unit the value array names, if any
    for (auto array : node.child("binaryDataArrayList").children("binaryDataArray")) {
      std::vector<Param> ap;
      Params(array, ap);
      for (const Param& p : ap) {
        if (p.accession == cv::kTimeArray) {
          minutes = p.unit == cv::kMinuteUo || p.unit == cv::kMinuteMs || p.unit_name == "minute";
        } else if (!p.unit_name.empty() && value_unit.empty()) {
          value_unit = std::string(p.unit_name);
        }
      }
    }
    chromatogram.time_minutes = std::move(arrays.time);
    if (!minutes) for (double& t : chromatogram.time_minutes) t /= 60.0;
    chromatogram.intensity = std::move(values);
    if (!ms_trace) {
      // The unit: the trace's own statement (this host's export), then the detector's
      // (the run's signal_unit), then what the value array names.
      std::string unit(UserParam(node, "signal_unit").value_or(""));
      if (unit.empty()) unit = signal_unit_;
      if (unit.empty()) unit = value_unit;
      // This host's export names a channel whose id says nothing (channel_name).
      std::string name(UserParam(node, "channel_name").value_or(""));
      if (name.empty()) name = AdcName(chromatogram.id, adc.size());
      adc.push_back(AdcChannel{std::move(name), chromatogram.time_minutes,
                               chromatogram.intensity, std::move(unit)});
    }
    stored.push_back(std::move(chromatogram));
  }
}

}  // namespace

std::shared_ptr<const DataFile> OpenMzml(const std::filesystem::path& path, const OpenOptions& options) {
  return std::make_shared<MzmlFile>(path, options);
}

}  // namespace velmora::data
