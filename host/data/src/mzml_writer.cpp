/*
 * Writes one run as an indexed mzML file. The constructor checks the destination, opens a
 * temporary file and writes everything up to the opening of the spectrum list. Add then appends
 * one spectrum per call. Finish writes the chromatograms, the offset index and a SHA-1 checksum of
 * every byte before it, then syncs the temporary file and renames it over the destination.
 * Impl::Write is the one path for bytes, so the running offset and the checksum always match what
 * is on disk. Calls must go constructor, Add once per announced scan, then Finish; a writer
 * destroyed before Finish succeeds deletes its temporary file and leaves the destination
 * untouched.
 */
#include "velmora/host/data/mzml_writer.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <optional>

#include "binary_codec.h"
#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"
#include "velmora/framework/write_rule.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

// SHA-1 for the indexed mzML checksum (FIPS 180-4).
class Sha1 {
 public:
  // Bytes are gathered into 64-byte blocks, and each block is compressed as soon as it fills.
  // length_ counts every byte passed in, including the padding that Hex feeds through here later.
  void Update(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      block_[fill_++] = static_cast<uint8_t>(data[i]);
      if (fill_ == 64) {
        Transform();
        fill_ = 0;
      }
    }
    length_ += n;
  }
  // Finishes the digest by padding through Update itself, so the state is changed and this must be
  // called only once. For a 100-byte message, fill_ is 36; the 0x80 byte makes it 37, zeros bring
  // it to 56, and the 8 length bytes (800 bits) fill the block to 64, which triggers the last
  // Transform. If fill_ is already past 56, the zero loop wraps through a Transform into a fresh
  // block.
  std::string Hex() {
    // The bit length is taken before padding, because the padding calls Update, which also grows
    // length_.
    const uint64_t bits = length_ * 8;
    const char pad = static_cast<char>(0x80);
    Update(&pad, 1);
    const char zero = 0;
    while (fill_ != 56) Update(&zero, 1);
    // The length goes in big-endian, most significant byte first.
    for (int i = 7; i >= 0; --i) {
      const char b = static_cast<char>(bits >> (8 * i));
      Update(&b, 1);
    }
    std::string out;
    // Five words of 8 hex digits each give a 40-character lowercase digest.
    for (uint32_t v : h_) out += fmt::format("{:08x}", v);
    return out;
  }

 private:
  // Only shifts of 1, 5 and 30 are used, so the undefined shift by 32 never occurs.
  static uint32_t Rol(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }
  void Transform() {
    uint32_t w[80];
    // The block's bytes are read as sixteen big-endian 32-bit words.
    for (int i = 0; i < 16; ++i) {
      w[i] = (uint32_t{block_[4 * i]} << 24) | (uint32_t{block_[4 * i + 1]} << 16) |
             (uint32_t{block_[4 * i + 2]} << 8) | block_[4 * i + 3];
    }
    // Expands the 16 words into the 80-entry message schedule.
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    // Four stages of 20 steps, each with its own mixing function and constant.
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
      else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
      else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
      else { f = b ^ c ^ d; k = 0xCA62C1D6; }
      const uint32_t t = Rol(a, 5) + f + e + k + w[i];
      e = d; d = c; c = Rol(b, 30); b = a; a = t;
    }
    // The compressed block is added into the chaining state that Hex prints.
    h_[0] += a; h_[1] += b; h_[2] += c; h_[3] += d; h_[4] += e;
  }
  std::array<uint32_t, 5> h_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::array<uint8_t, 64> block_{};
  // Number of bytes waiting in block_, from 0 to 63 between calls.
  size_t fill_ = 0;
  uint64_t length_ = 0;
};

// Replaces the five XML special characters with entities, so that the text can sit inside a quoted
// attribute. All other bytes, including multibyte UTF-8, pass through unchanged.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Returns the analyzer's accession and sets *name to match. For kUnknown it returns nullptr and
// leaves *name as it was, and the caller then writes no component list.
const char* AnalyzerAccession(Analyzer a, const char** name) {
  switch (a) {
    case Analyzer::kQuadrupole: *name = "quadrupole"; return "MS:1000081";
    case Analyzer::kIonTrap: *name = "ion trap"; return "MS:1000264";
    case Analyzer::kTimeOfFlight: *name = "time-of-flight"; return "MS:1000084";
    case Analyzer::kOrbitrap: *name = "orbitrap"; return "MS:1000484";
    case Analyzer::kFourierTransform: *name = "fourier transform ion cyclotron resonance mass spectrometer"; return "MS:1000079";
    case Analyzer::kUnknown: break;
  }
  return nullptr;
}

// The id is built from the enum's integer value, so each analyzer gets exactly one configuration.
// Spectra refer to that configuration by calling this same function.
std::string ConfigId(Analyzer a) { return "IC" + std::to_string(static_cast<int>(a)); }

// The id spectrum `index` (from 0) is written under.
std::string SpectrumId(const ScanInfo& info, size_t index) {
  // With no native id, index 0 becomes "scan=1". The constructor and Add pass the same index for
  // the same scan, so precursor references checked against the constructor's set match the ids Add
  // writes.
  return info.native_id.empty() ? fmt::format("scan={}", index + 1) : info.native_id;
}

// Always uses the MS vocabulary. The value is escaped, and the default empty value is written as
// value="".
std::string Cv(const char* accession, const char* name, const std::string& value = {}) {
  return fmt::format("<cvParam cvRef=\"MS\" accession=\"{}\" name=\"{}\" value=\"{}\"/>", accession, name, Escape(value));
}
// A term as a file stated it, unit and all; the vocabularies are named by the
// accessions' prefixes.
std::string Term(const CvTerm& t) {
  // "UO:0000031" gives "UO"; an accession without a colon falls back to MS.
  auto cv_of = [](const std::string& accession) {
    const size_t colon = accession.find(':');
    return colon == std::string::npos ? std::string("MS") : accession.substr(0, colon);
  };
  std::string unit;
  // Unit attributes are added only when the term carries a unit accession.
  if (!t.unit_accession.empty()) {
    unit = fmt::format(" unitCvRef=\"{}\" unitAccession=\"{}\" unitName=\"{}\"", Escape(cv_of(t.unit_accession)),
                       Escape(t.unit_accession), Escape(t.unit_name));
  }
  return fmt::format("<cvParam cvRef=\"{}\" accession=\"{}\" name=\"{}\" value=\"{}\"{}/>", Escape(cv_of(t.accession)),
                     Escape(t.accession), Escape(t.name), Escape(t.value), unit);
}
// The number is formatted by fmt's default, which gives the shortest text that reads back to the
// same double.
std::string CvUnit(const char* accession, const char* name, double value, const char* unit_cv,
                   const char* unit_accession, const char* unit_name) {
  return fmt::format("<cvParam cvRef=\"MS\" accession=\"{}\" name=\"{}\" value=\"{}\" unitCvRef=\"{}\" "
                     "unitAccession=\"{}\" unitName=\"{}\"/>",
                     accession, name, value, unit_cv, unit_accession, unit_name);
}
std::string MzParam(const char* accession, const char* name, double value) {
  return CvUnit(accession, name, value, "MS", "MS:1000040", "m/z");
}

// One array; `default_length` is the element's defaultArrayLength, and an array of
// another length says its own.
template <class T>
std::string BinaryArray(const std::vector<double>& values, const char* type_accession, const char* type_name,
                        const std::string& array_param, size_t default_length) {
  // Converting to T narrows the values when T is float. The raw bytes are deflated in host byte
  // order and then base64-encoded, and encodedLength is the length of that base64 text.
  std::vector<T> narrow(values.begin(), values.end());
  const auto packed = codec::Deflate(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size() * sizeof(T));
  const std::string text = codec::EncodeBase64(packed.data(), packed.size());
  // arrayLength is written only when this array's size differs from the element's default. For
  // example, 98 values against a defaultArrayLength of 100 give arrayLength="98".
  const std::string length =
      values.size() == default_length ? std::string() : fmt::format(" arrayLength=\"{}\"", values.size());
  return fmt::format("<binaryDataArray{} encodedLength=\"{}\">{}{}{}<binary>{}</binary></binaryDataArray>\n", length,
                     text.size(), Cv(type_accession, type_name), Cv("MS:1000574", "zlib compression"),
                     array_param, text);
}

// An empty list gives an empty string.
std::string Terms(const std::vector<CvTerm>& terms) {
  std::string out;
  for (const CvTerm& t : terms) out += Term(t);
  return out;
}

}  // namespace

struct MzmlWriter::Impl {
  std::filesystem::path destination;
  std::filesystem::path temporary;
  std::FILE* file = nullptr;
  // Bytes written so far. Each index entry records this value just before its element is written.
  uint64_t offset = 0;
  Sha1 sha;
  // Number of scans announced to the constructor. Finish refuses to close the file unless index
  // has reached it.
  size_t expected = 0;
  std::set<std::string, std::less<>> ids;  // of the spectra the file will hold
  // Index of the next spectrum to be written, counted from 0.
  size_t index = 0;
  bool finished = false;
  // Permission bits of the file being replaced; this is empty when no file existed.
  std::optional<mode_t> mode;
  std::vector<std::pair<std::string, uint64_t>> spectrum_offsets, chromatogram_offsets;

  // A short fwrite throws with errno's message. The checksum and offset advance only after the
  // bytes have been written.
  void Write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
      throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " + std::strerror(errno));
    }
    sha.Update(text.data(), text.size());
    offset += text.size();
  }
};

MzmlWriter::MzmlWriter(std::filesystem::path destination, std::string run_id, const std::vector<ScanInfo>& scans,
                       const std::string& acquisition_method, const std::vector<std::string>& sources)
    : impl_(std::make_unique<Impl>()) {
  // The destination is checked before anything is removed, created or opened.
  CheckWrite({destination.string(), FileKind::kMzml, IfExists::kReplace, sources});
  impl_->destination = std::move(destination);
  // Temporaries left by earlier runs are removed before a new temporary path is chosen.
  RemoveOrphanedTemporaryFiles(impl_->destination.string());
  impl_->temporary = TemporaryPathFor(impl_->destination.string());
  // A run replaced keeps the permissions its owner gave it.
  struct stat replaced {};
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  if (::stat(impl_->destination.c_str(), &replaced) == 0) impl_->mode = replaced.st_mode & 07777;
  impl_->expected = scans.size();
  // All ids are collected up front, so that a precursor naming a spectrum written later still
  // counts as held by the file.
  for (size_t i = 0; i < scans.size(); ++i) impl_->ids.insert(SpectrumId(scans[i], i));
  impl_->file = std::fopen(impl_->temporary.c_str(), "wb");
  if (!impl_->file) {
    throw Error(kCannotWrite, "Cannot write " + impl_->destination.string() + ": " + std::strerror(errno));
  }
  // The map both removes duplicate analyzers and orders them by enum value, so the configuration
  // list comes out in a stable order.
  std::map<Analyzer, bool> analyzers;
  for (const ScanInfo& s : scans) analyzers[s.analyzer] = true;
  // A run with no scans still gets one configuration, which gives the run's default reference
  // something to name.
  if (analyzers.empty()) analyzers[Analyzer::kUnknown] = true;
  std::string head =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<indexedmzML xmlns=\"http://psi.hupo.org/ms/mzml\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://psi.hupo.org/ms/mzml http://psidev.info/files/ms/mzML/xsd/mzML1.1.2_idx.xsd\">\n"
      "<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://psi.hupo.org/ms/mzml http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd\" "
      "id=\"" + Escape(run_id) + "\" version=\"1.1.0\">\n"
      "<cvList count=\"2\">\n"
      "<cv id=\"MS\" fullName=\"Proteomics Standards Initiative Mass Spectrometry Ontology\" version=\"4.1.26\" "
      "URI=\"https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo\"/>\n"
      "<cv id=\"UO\" fullName=\"Unit Ontology\" version=\"09:04:2014\" "
      "URI=\"https://raw.githubusercontent.com/bio-ontology-research-group/unit-ontology/master/unit.obo\"/>\n"
      "</cvList>\n"
      "<fileDescription><fileContent>" + Cv("MS:1000579", "MS1 spectrum") + Cv("MS:1000580", "MSn spectrum") +
      "</fileContent></fileDescription>\n"
      "<softwareList count=\"1\"><software id=\"velmora\" version=\"0.1\">" +
      Cv("MS:1000799", "custom unreleased software tool", "Velmora") + "</software></softwareList>\n";
  head += fmt::format("<instrumentConfigurationList count=\"{}\">\n", analyzers.size());
  for (const auto& [a, unused] : analyzers) {
    const char* name = nullptr;
    const char* acc = AnalyzerAccession(a, &name);
    head += "<instrumentConfiguration id=\"" + ConfigId(a) + "\">" + Cv("MS:1000031", "instrument model");
    // The source, analyzer and detector components are written only for analyzers with a known
    // accession.
    if (acc) {
      head += "<componentList count=\"3\"><source order=\"1\">" + Cv("MS:1000008", "ionization type") +
              "</source><analyzer order=\"2\">" + Cv(acc, name) + "</analyzer><detector order=\"3\">" +
              Cv("MS:1000026", "detector type") + "</detector></componentList>";
    }
    head += "</instrumentConfiguration>\n";
  }
  head += "</instrumentConfigurationList>\n"
          "<dataProcessingList count=\"1\"><dataProcessing id=\"velmora_export\"><processingMethod order=\"0\" "
          "softwareRef=\"velmora\">" + Cv("MS:1000544", "Conversion to mzML") +
          "</processingMethod></dataProcessing></dataProcessingList>\n";
  // The default configuration is the one for the analyzer with the smallest enum value.
  head += fmt::format("<run id=\"{}\" defaultInstrumentConfigurationRef=\"{}\">\n", Escape(run_id),
                      ConfigId(analyzers.begin()->first));
  if (!acquisition_method.empty()) {
    head += "<userParam name=\"acquisition method\" value=\"" + Escape(acquisition_method) + "\" type=\"xsd:string\"/>\n";
  }
  // The announced count is scans.size(), and Finish checks that count against the spectra actually
  // added.
  head += fmt::format("<spectrumList count=\"{}\" defaultDataProcessingRef=\"velmora_export\">\n", scans.size());
  impl_->Write(head);
}

// After a successful Finish, file is already closed and set to null. In every other case the
// temporary file is deleted, so an abandoned or failed write never reaches the destination.
MzmlWriter::~MzmlWriter() {
  if (impl_->file) std::fclose(impl_->file);
  if (!impl_->finished) {
    std::error_code ec;
    std::filesystem::remove(impl_->temporary, ec);
  }
}

void MzmlWriter::Add(const Spectrum& s) {
  const ScanInfo& info = s.info;
  const std::string id = SpectrumId(info, impl_->index);
  // The offset is recorded before the element is written, so the index points at the start of this
  // <spectrum> tag.
  impl_->spectrum_offsets.emplace_back(id, impl_->offset);
  // defaultArrayLength comes from the m/z array. An intensity array of a different length states
  // its own length instead.
  std::string x = fmt::format("<spectrum index=\"{}\" id=\"{}\" defaultArrayLength=\"{}\">\n", impl_->index++,
                              Escape(id), s.mz.size());
  // What the source left unsaid stays unsaid: the host's defaults for it (positive,
  // profile, a type by MS level, a range from the points) are not the source's word.
  const auto said = [&](uint8_t field) { return (info.stated & field) != 0; };
  if (said(stated::kSpectrumType)) {
    if (info.mode == ScanMode::kSelectedIon) x += Cv("MS:1000582", "SIM spectrum");
    else if (info.mode == ScanMode::kSelectedReaction) x += Cv("MS:1000583", "SRM spectrum");
    else x += info.ms_level == 1 ? Cv("MS:1000579", "MS1 spectrum") : Cv("MS:1000580", "MSn spectrum");
  }
  // Kind terms are written whether or not the stated flags are set.
  x += Terms(info.kind_terms);
  // The MS level is always written.
  x += Cv("MS:1000511", "ms level", std::to_string(info.ms_level));
  if (said(stated::kPolarity)) {
    x += info.polarity == Polarity::kNegative ? Cv("MS:1000129", "negative scan") : Cv("MS:1000130", "positive scan");
  }
  if (said(stated::kRepresentation)) {
    x += info.centroided ? Cv("MS:1000127", "centroid spectrum") : Cv("MS:1000128", "profile spectrum");
  }
  // Only a TIC the source recorded is written: a summed one is what any reader
  // computes from the points, and writing it would pass it off as measured.
  if (info.tic_recorded) x += Cv("MS:1000285", "total ion current", fmt::format("{}", info.total_ion_current));
  // A base peak is written only when its intensity is positive; then both its m/z and its
  // intensity are written.
  if (info.base_peak_intensity > 0) {
    x += MzParam("MS:1000504", "base peak m/z", info.base_peak_mz);
    x += CvUnit("MS:1000505", "base peak intensity", info.base_peak_intensity, "MS", "MS:1000131", "number of detector counts");
  }
  // The range must be both present and marked as stated.
  if (info.observed_range && said(stated::kObservedRange)) {
    x += MzParam("MS:1000528", "lowest observed m/z", info.observed_range->low);
    x += MzParam("MS:1000527", "highest observed m/z", info.observed_range->high);
  }
  x += "<scanList count=\"1\">" + Cv("MS:1000795", "no combination") + "<scan instrumentConfigurationRef=\"" +
       ConfigId(info.analyzer) + "\">";
  // Scan start time is given in minutes.
  x += CvUnit("MS:1000016", "scan start time", info.time_minutes, "UO", "UO:0000031", "minute");
  if (!info.description.empty()) x += Cv("MS:1000512", "filter string", info.description);
  if (info.scan_window) {
    x += "<scanWindowList count=\"1\"><scanWindow>" + MzParam("MS:1000501", "scan window lower limit", info.scan_window->low) +
         MzParam("MS:1000500", "scan window upper limit", info.scan_window->high) + "</scanWindow></scanWindowList>";
  }
  x += "</scan></scanList>\n";
  if (info.precursor) {
    const Precursor& p = *info.precursor;
    x += "<precursorList count=\"1\">";
    // A reference to a spectrum the file does not hold (runs cut from a longer
    // acquisition name surveys left behind) is kept as an external spectrum's id: as a
    // spectrumRef it would make the file invalid, whose references must resolve.
    if (p.spectrum_ref.empty()) x += "<precursor>";
    else if (impl_->ids.contains(p.spectrum_ref)) x += "<precursor spectrumRef=\"" + Escape(p.spectrum_ref) + "\">";
    else x += "<precursor externalSpectrumID=\"" + Escape(p.spectrum_ref) + "\">";
    // The target falls back to the precursor m/z. The offsets are measured from the target: with a
    // target of 500 and a window from 499 to 501.5, the lower offset is 1 and the upper offset is
    // 1.5.
    if (p.isolation || p.isolation_target) {
      const double target = p.isolation_target.value_or(p.mz);
      x += "<isolationWindow>" + MzParam("MS:1000827", "isolation window target m/z", target);
      if (p.isolation) {
        x += MzParam("MS:1000828", "isolation window lower offset", target - p.isolation->low) +
             MzParam("MS:1000829", "isolation window upper offset", p.isolation->high - target);
      }
      x += "</isolationWindow>";
    }
    x += "<selectedIonList count=\"1\"><selectedIon>" + MzParam("MS:1000744", "selected ion m/z", p.mz);
    // A charge of 0 is treated as unknown and left out.
    if (p.charge != 0) x += Cv("MS:1000041", "charge state", std::to_string(p.charge));
    if (p.intensity > 0) x += CvUnit("MS:1000042", "peak intensity", p.intensity, "MS", "MS:1000131", "number of detector counts");
    x += "</selectedIon></selectedIonList><activation>";
    // A precursor read from a file keeps the file's own dissociation terms; one made
    // here without any is collision-induced, as every instrument we model does.
    if (p.activation.empty()) x += Cv("MS:1000133", "collision-induced dissociation");
    // The file's own dissociation terms, if there are any, follow here.
    x += Terms(p.activation);
    if (p.collision_energy > 0) x += CvUnit("MS:1000045", "collision energy", p.collision_energy, "UO", "UO:0000266", "electronvolt");
    x += "</activation></precursor></precursorList>\n";
  }
  // The count is the m/z and intensity arrays plus one for each extra array.
  x += fmt::format("<binaryDataArrayList count=\"{}\">\n", 2 + s.extra_arrays.size());
  x += BinaryArray<double>(s.mz, "MS:1000523", "64-bit float",
                           "<cvParam cvRef=\"MS\" accession=\"MS:1000514\" name=\"m/z array\" value=\"\" unitCvRef=\"MS\" unitAccession=\"MS:1000040\" unitName=\"m/z\"/>",
                           s.mz.size());
  // Intensities are narrowed to 32-bit floats. Their default length is the m/z count, so an
  // intensity array of a different size gets an arrayLength.
  x += BinaryArray<float>(s.intensity, "MS:1000521", "32-bit float",
                          "<cvParam cvRef=\"MS\" accession=\"MS:1000515\" name=\"intensity array\" value=\"\" unitCvRef=\"MS\" unitAccession=\"MS:1000131\" unitName=\"number of detector counts\"/>",
                          s.mz.size());
  // A peak picker's further arrays (widths, signal-to-noise) with their own terms, at
  // full precision: the host never computes them, so nothing here may narrow them.
  for (const DataArray& a : s.extra_arrays) {
    x += BinaryArray<double>(a.values, "MS:1000523", "64-bit float", Terms(a.terms), s.mz.size());
  }
  x += "</binaryDataArrayList>\n</spectrum>\n";
  // The whole spectrum goes out in one write, after its offset was recorded.
  impl_->Write(x);
}

namespace {

std::string UserParam(const std::string& name, const std::string& value) {
  return "<userParam name=\"" + Escape(name) + "\" type=\"xsd:string\" value=\"" + Escape(value) + "\"/>\n";
}

// True when `stored` is the file's own record of `channel`: under the same id, or,
// for a detector export without an id, with the same points.
bool IsStoredAs(const AdcChannel& channel, const StoredChromatogram& stored) {
  // A channel matches a chromatogram either by its name equalling the chromatogram's id, or by
  // exact equality of both the time and value vectors.
  return stored.id == channel.name || (stored.time_minutes == channel.time_minutes && stored.intensity == channel.value);
}

}  // namespace

void MzmlWriter::Finish(const std::vector<StoredChromatogram>& chromatograms, const std::vector<AdcChannel>& adc) {
  // A count mismatch throws before anything more is written. The temporary file is then removed by
  // the destructor.
  if (impl_->index != impl_->expected) {
    throw Error(err::kInvalidCall, fmt::format("mzML writer: {} spectra announced, {} written", impl_->expected, impl_->index));
  }
  // The file's own chromatograms first, then channels attached beside the run (those
  // read from the file are among the chromatograms already).
  std::vector<const AdcChannel*> extra;
  // Channels that match a stored chromatogram are skipped, so no trace is written twice.
  for (const AdcChannel& c : adc) {
    const bool stored = std::any_of(chromatograms.begin(), chromatograms.end(),
                                    [&](const StoredChromatogram& s) { return IsStoredAs(c, s); });
    if (!stored) extra.push_back(&c);
  }
  const size_t count = chromatograms.size() + extra.size();
  std::string x = "</spectrumList>\n";
  // The chromatogram list is written only when there is at least one chromatogram.
  if (count > 0) {
    x += fmt::format("<chromatogramList count=\"{}\" defaultDataProcessingRef=\"velmora_export\">\n", count);
    // The pending text is flushed first, so that the offset recorded for the first chromatogram
    // points past the list's opening tag.
    impl_->Write(x);
    x.clear();
    // i runs on across both loops, so the stored chromatograms and the extra channels share one
    // contiguous index sequence.
    size_t i = 0;
    const std::string time_param =
        "<cvParam cvRef=\"MS\" accession=\"MS:1000595\" name=\"time array\" value=\"\" unitCvRef=\"UO\" "
        "unitAccession=\"UO:0000031\" unitName=\"minute\"/>";
    for (const StoredChromatogram& c : chromatograms) {
      impl_->chromatogram_offsets.emplace_back(c.id, impl_->offset);
      std::string ch = fmt::format("<chromatogram index=\"{}\" id=\"{}\" defaultArrayLength=\"{}\">\n", i++,
                                   Escape(c.id), c.time_minutes.size());
      ch += Terms(c.params);
      // A chromatogram with no parameters of its own gets the generic chromatogram type.
      if (c.params.empty()) ch += Cv("MS:1000626", "chromatogram type");
      // A detector trace keeps the name and unit its channel was given from the run's
      // description, which this export does not carry otherwise.
      for (const AdcChannel& channel : adc) {
        // Only the first matching channel adds its name and unit.
        if (!IsStoredAs(channel, c)) continue;
        // The channel name is written only when it differs from the id, since the id already
        // carries it otherwise.
        if (channel.name != c.id) ch += UserParam("channel_name", channel.name);
        if (!channel.unit.empty()) ch += UserParam("signal_unit", channel.unit);
        break;
      }
      auto window = [&](const char* element, double target) {
        return std::string("<") + element + "><isolationWindow>" +
               MzParam("MS:1000827", "isolation window target m/z", target) + "</isolationWindow></" + element + ">";
      };
      if (c.precursor_mz) ch += window("precursor", *c.precursor_mz);
      if (c.product_mz) ch += window("product", *c.product_mz);
      ch += "\n<binaryDataArrayList count=\"2\">\n";
      // The time array's size sets the default length, so a value array of a different size states
      // its own length.
      const size_t n = c.time_minutes.size();
      ch += BinaryArray<double>(c.time_minutes, "MS:1000523", "64-bit float", time_param, n);
      // The value array as the source named it, unit and all.
      ch += BinaryArray<double>(c.intensity, "MS:1000523", "64-bit float",
                                c.value_terms.empty() ? Cv("MS:1000515", "intensity array") : Terms(c.value_terms), n);
      ch += "</binaryDataArrayList>\n</chromatogram>\n";
      impl_->Write(ch);
    }
    for (const AdcChannel* c : extra) {
      // A channel with no stored counterpart is identified by its name.
      impl_->chromatogram_offsets.emplace_back(c->name, impl_->offset);
      std::string ch = fmt::format("<chromatogram index=\"{}\" id=\"{}\" defaultArrayLength=\"{}\">\n", i++,
                                   Escape(c->name), c->time_minutes.size());
      ch += Cv("MS:1000626", "chromatogram type");
      // The signal's unit travels with the trace, where this reader looks for it.
      if (!c->unit.empty()) ch += UserParam("signal_unit", c->unit);
      ch += "<binaryDataArrayList count=\"2\">\n";
      ch += BinaryArray<double>(c->time_minutes, "MS:1000523", "64-bit float", time_param, c->time_minutes.size());
      // The value array is marked as non-standard, with the channel name as the term's value.
      ch += BinaryArray<double>(c->value, "MS:1000523", "64-bit float",
                                "<cvParam cvRef=\"MS\" accession=\"MS:1000786\" name=\"non-standard data array\" value=\"" +
                                    Escape(c->name) + "\"/>",
                                c->time_minutes.size());
      ch += "</binaryDataArrayList>\n</chromatogram>\n";
      impl_->Write(ch);
    }
    x += "</chromatogramList>\n";
  }
  x += "</run>\n</mzML>\n";
  impl_->Write(x);
  // Recorded after </mzML> is written, so it is the byte position of <indexList>.
  const uint64_t index_offset = impl_->offset;
  const bool any_chromatogram = !impl_->chromatogram_offsets.empty();
  // An index holds at least one offset: a run of detector traces alone has no
  // spectrum index.
  const bool any_spectrum = !impl_->spectrum_offsets.empty() || !any_chromatogram;
  // The count is one or two, because at least one of the two indexes is always written.
  std::string idx = fmt::format("<indexList count=\"{}\">\n", (any_spectrum ? 1 : 0) + (any_chromatogram ? 1 : 0));
  if (any_spectrum) {
    idx += "<index name=\"spectrum\">\n";
    for (const auto& [id, off] : impl_->spectrum_offsets) idx += fmt::format("<offset idRef=\"{}\">{}</offset>\n", Escape(id), off);
    idx += "</index>\n";
  }
  if (any_chromatogram) {
    idx += "<index name=\"chromatogram\">\n";
    for (const auto& [id, off] : impl_->chromatogram_offsets) idx += fmt::format("<offset idRef=\"{}\">{}</offset>\n", Escape(id), off);
    idx += "</index>\n";
  }
  idx += fmt::format("</indexList>\n<indexListOffset>{}</indexListOffset>\n<fileChecksum>", index_offset);
  impl_->Write(idx);
  // The digest covers every byte up to and including "<fileChecksum>". The checksum text itself is
  // written after Hex has produced the digest.
  impl_->Write(impl_->sha.Hex() + "</fileChecksum>\n</indexedmzML>\n");
  // The steps short-circuit in order: flush the buffered bytes, restore the replaced file's
  // permissions on the open descriptor, then fsync so the data is on disk before the rename.
  const bool ok = std::fflush(impl_->file) == 0 && (!impl_->mode || ::fchmod(fileno(impl_->file), *impl_->mode) == 0) &&
                  ::fsync(fileno(impl_->file)) == 0;
  // The file is closed even on failure, and file is set to null so the destructor does not close
  // it again.
  std::fclose(impl_->file);
  impl_->file = nullptr;
  if (!ok) throw Error(kCannotWrite, "Cannot write " + impl_->destination.string() + ": " + std::strerror(errno));
  std::error_code ec;
  // The rename replaces the destination in one step. If it fails, finished stays false and the
  // destructor removes the temporary file.
  std::filesystem::rename(impl_->temporary, impl_->destination, ec);
  if (ec) throw Error(kCannotWrite, "Cannot write " + impl_->destination.string() + ": " + ec.message());
  // Set last, so that any earlier throw still leads to cleanup of the temporary file.
  impl_->finished = true;
}

// The writer announces the sample's Scans(). Finish throws if ForEachSpectrum delivers a different
// number of spectra.
void ExportMzml(const DataFile& source, size_t sample, const std::filesystem::path& destination,
                const ProgressFn& progress) {
  const Sample& s = source.GetSample(sample);
  MzmlWriter writer(destination, s.Name(), s.Scans(), s.AcquisitionMethodName(), {source.Path().string()});
  source.ForEachSpectrum(sample, [&](size_t, const Spectrum& spectrum) { writer.Add(spectrum); }, progress);
  writer.Finish(s.Chromatograms(), s.AdcChannels());
}

}  // namespace velmora::data
