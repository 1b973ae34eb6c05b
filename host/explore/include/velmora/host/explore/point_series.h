#pragma once
// PointSeries: the points behind every data object of the Explore workspace.
//
// A value type (two parallel vectors), so chromatograms and spectra copy, move and
// compare as values and fixtures can be written as braces. Indices here are the
// object model's: 1-based, with the contract's 0 / count + 1 for "none" where the
// member's comment says so (SpectrumData in framework/host/explore.h).

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::host {

class PointSeries {
 public:
  PointSeries() = default;
  PointSeries(std::vector<double> x, std::vector<double> y);  // equal lengths, else 5

  int32_t Count() const noexcept { return static_cast<int32_t>(x_.size()); }
  bool Empty() const noexcept { return x_.empty(); }
  // 1-based; raise 9 out of range.
  double X(int32_t index) const;
  double Y(int32_t index) const;
  void SetY(int32_t index, double y);
  void Append(double x, double y);
  void Clear() noexcept;

  const std::vector<double>& xs() const noexcept { return x_; }
  const std::vector<double>& ys() const noexcept { return y_; }

  // XToIndex of the object model (modes 0, 1, 2; 5 for any other).
  int32_t XToIndex(double x, int16_t mode) const;

  struct MinMax {
    int32_t min_index = 0;
    int32_t max_index = 0;
  };
  // Lowest and highest y with x in [min(x1,x2), max(x1,x2)]; first on ties;
  // nothing when no point lies in the range.
  std::optional<MinMax> FindMinMaxInRange(double x1, double x2) const;
  // Same over the index range first..last (1-based, inclusive, clipped).
  std::optional<MinMax> FindMinMaxInIndices(int32_t first, int32_t last) const;

  struct Range {
    double low = 0.0;
    double high = 0.0;
  };
  std::optional<Range> YRange() const;

  // Pointwise arithmetic on x matched within tolerance (see SpectrumData).
  void Add(const PointSeries& other, double tolerance);
  void Subtract(const PointSeries& other, double tolerance, bool clip_at_zero);

  // key 0: by y, key 1: by x (5 otherwise). Stable.
  void Sort(int16_t key, bool ascending);

  friend bool operator==(const PointSeries&, const PointSeries&) = default;

 private:
  // For each point of `other`, the matched index of this series (0-based) or -1.
  std::vector<int64_t> Match(const PointSeries& other, double tolerance) const;

  std::vector<double> x_;
  std::vector<double> y_;
};

}  // namespace velmora::host
