/*
 * Looks for spectrum points inside an m/z window built from a precursor and a neutral-loss range,
 * and reports the strongest one and the summed intensity.
 */
#include "velmora/framework/product_search.h"

#include "velmora/framework/host/explore.h"

namespace velmora {

// The losses are divided by the charge, and a non-positive charge counts as 1. Precursor 500,
// losses 18 to 36, charge 2 give the window {482, 491}.
ProductWindow LossWindow(double precursorMz, double lossStart, double lossEnd, int32_t charge) {
  const double z = charge > 0 ? static_cast<double>(charge) : 1.0;
  return {precursorMz - lossEnd / z, precursorMz - lossStart / z};
}

double SpectrumBaseIntensity(SpectrumData& spectrum) {
  double low = 0.0, high = 0.0;
  spectrum.YRange(low, high);
  // The low end of the Y range is used, or 2% of the high end when the low end is 0.
  return low == 0.0 ? high * 0.02 : low;
}

std::optional<ProductMatch> MatchProducts(SpectrumData& spectrum, const ProductWindow& window, double threshold) {
  ProductMatch match;
  const int32_t first = spectrum.XToIndex(window.low, 2);
  const int32_t last = spectrum.XToIndex(window.high, 0);
  for (int32_t i = first; i <= last; ++i) {
    const double x = spectrum.XValue(i);
    const double y = spectrum.YValue(i);
    // The index range can reach past the window, so x is checked again. Points at or below the
    // threshold, and NaN intensities, are skipped.
    if (x < window.low || x > window.high || !(y > threshold)) continue;
    match.summedIntensity += y;
    if (match.strongestPoint == 0 || y > match.strongestIntensity) {
      match.strongestPoint = i;
      match.strongestMz = x;
      match.strongestIntensity = y;
    }
  }
  // strongestPoint stays 0 until some point qualifies, so 0 here means no match.
  if (match.strongestPoint == 0) return std::nullopt;
  return match;
}

}  // namespace velmora
