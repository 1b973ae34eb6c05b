#pragma once
// The product-ion search of a dependent spectrum: which m/z window a neutral loss or a
// fragment predicts for a precursor, the spectrum's base intensity that thresholds are
// relative to, and the points of a spectrum inside a window. LossHunter's search and
// the host's `velmora hunt` both stand on these, so a loss found by one is found by
// the other.
//
// Units: m/z in Th, masses in Da, intensities as the spectrum holds them. Windows
// include both borders.

#include <cstdint>
#include <optional>

namespace velmora {

class SpectrumData;  // framework/host/explore.h

struct ProductWindow {
  double low = 0.0;
  double high = 0.0;
};

// The products of a neutral loss of lossStart..lossEnd Da from a precursor of m/z
// `precursorMz` and charge `charge`: [p - lossEnd / z, p - lossStart / z]. A neutral
// loss leaves the charge on the product, so its m/z falls by the loss over z. A charge
// of 0 or less (unknown) counts as 1.
ProductWindow LossWindow(double precursorMz, double lossStart, double lossEnd, int32_t charge = 1);

// A fragment's window does not move with the precursor.
inline ProductWindow FragmentWindow(double startMz, double endMz) { return {startMz, endMz}; }

// The intensity that relative thresholds refer to: the spectrum's lowest intensity,
// which stands for its noise, or 2 % of its highest when the spectrum holds zeros (a
// profile spectrum's zeros say nothing about its noise). 0 for an empty spectrum.
double SpectrumBaseIntensity(SpectrumData& spectrum);

// The points of `spectrum` whose m/z lies in `window` and whose intensity is above
// `threshold`: their summed intensity and the most intense of them (the first on a
// tie). Nothing when no point qualifies.
struct ProductMatch {
  double summedIntensity = 0.0;
  int32_t strongestPoint = 0;  // 1-based point of the spectrum
  double strongestMz = 0.0;
  double strongestIntensity = 0.0;
};
std::optional<ProductMatch> MatchProducts(SpectrumData& spectrum, const ProductWindow& window, double threshold);

}  // namespace velmora
