#pragma once
// What the mzML reader takes from one spectrum's header (everything before its binary
// arrays), found in one pass over the text without building a tree of it.
//
// Opening a run reads the header of every spectrum, 4 to 5 KB each in a typical
// data-dependent run, of which the reader keeps a few dozen values. The pass follows
// the elements only as deep as the reader looks (spectrum, its scan and scan windows,
// its precursors with their isolation window, selected ion and activation, and the
// mzML 1.0 spectrumDescription around them); every other element is checked for
// well-formedness and passed over without keeping anything. Attribute values are
// views into the caller's text (which must outlive the result) and are decoded
// (entity and character references, white space as XML normalises it) only for the
// values that are kept, and of parameters only the fields the reader asks for.
//
// Where an element is named more than once, the first one counts, as a DOM's
// child(name) would find it: the first <scanList>, its first <scan>, the first
// <precursorList> and so on; every <scanWindow> of the first <scanWindowList> and
// every <precursor> of the chosen list count.
//
// Refused as a DOM refuses them (Read fails with the reason): document type
// declarations, unterminated tags, values, comments or sections, unquoted values,
// unclosed or mismatched elements, a second root element, nesting deeper than 64.
// UTF-8 text only: the reader converts Latin-1 headers first.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::data {

// One cvParam as the reader uses it. The views point into the header text, into the
// result's store of decoded values, or into the reader's parameter groups.
struct Param {
  std::string_view accession;
  std::string_view value;
  std::string_view unit;
  std::string_view unit_name;
  std::string_view name;
};

// Where a parameter stands; the reader says per place which accessions it reads.
enum class ParamPlace : uint8_t { kSpectrum, kScan, kScanWindow, kIsolationWindow, kSelectedIon, kActivation };
// How much of a parameter the reader keeps: nothing, its accession and value (the
// other fields left empty), or every field.
enum class Keep : uint8_t { kNothing, kValue, kAll };

struct SpectrumHeader {
  struct Scan {
    bool present = false;
    std::optional<std::string_view> configuration;  // instrumentConfigurationRef
    std::optional<std::string_view> filter;          // the first <userParam name="filter string">
    std::vector<Param> params;
    // The parameters of every <scanWindow>: window w holds params
    // [window_starts[w], window_starts[w + 1] or the end).
    std::vector<Param> window_params;
    std::vector<uint32_t> window_starts;
  };
  struct Precursor {
    bool from_description = false;  // in <spectrumDescription>'s list (mzML 1.0)
    std::string_view spectrum_ref;
    std::string_view external_spectrum_id;
    std::vector<Param> isolation;
    // The selected ion: the first <selectedIon> of the first <selectedIonList>, else
    // of the first <ionSelection> (mzML 1.0), else that <ionSelection> itself.
    bool has_selected_ion = false, has_ion_selection_ion = false, has_ion_selection = false;
    std::vector<Param> selected_ion, ion_selection_ion, ion_selection;
    std::vector<Param> activation;
    const std::vector<Param>& Ion() const {
      return has_selected_ion ? selected_ion : has_ion_selection_ion ? ion_selection_ion : ion_selection;
    }
  };

  std::string_view id;
  std::string_view default_array_length;
  // The spectrum's own parameters, then its <spectrumDescription>'s.
  std::vector<Param> params;
  std::vector<Param> description_params;
  std::optional<std::string_view> filter;              // the spectrum's first filter-string userParam
  bool has_description = false;
  // The scan the reader uses is the first of: <scanList><scan> of the spectrum, of its
  // <spectrumDescription>, or <spectrumDescription><scan>.
  Scan scans[3];
  const Scan* ChosenScan() const {
    for (const Scan& s : scans) {
      if (s.present) return &s;
    }
    return nullptr;
  }
  // The precursors of the spectrum's <precursorList>, or, when it has none, of its
  // <spectrumDescription>'s. Entries past precursor_count are spare capacity.
  bool has_precursor_list = false, has_description_precursor_list = false;
  std::vector<Precursor> precursors;
  size_t precursor_count = 0;

  // How much of a parameter to keep, by place and accession (the fields not kept are
  // never decoded); and the parameters a <referenceableParamGroupRef ref="..."> stands
  // for (kept whole).
  using Wanted = Keep (*)(ParamPlace, std::string_view accession);
  using ExpandGroup = std::function<void(std::string_view ref, std::vector<Param>& out)>;

  // Reads `text` (a spectrum element, closed); on failure returns false and says why
  // in `error`. The result may be reused: Read clears it first, keeping capacity.
  bool Read(std::string_view text, Wanted wanted, const ExpandGroup& expand, std::string& error);

 private:
  void Clear();
  std::string_view Decoded(std::string_view raw);
  [[gnu::noinline]] std::string_view StoreDecoded(std::string_view raw);  // decodes and keeps
  std::deque<std::string> decoded_;  // values that needed decoding
};

// An attribute value as XML reads it: entity and character references replaced,
// each tab, line feed or carriage return (a CR LF pair counting once) a space.
// Unknown references are kept as written.
std::string DecodeXmlValue(std::string_view value);

}  // namespace velmora::data
