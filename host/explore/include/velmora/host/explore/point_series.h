#pragma once
// PointSeries: the points behind every data object of the Explore workspace.
//
// A value type (two parallel vectors), so chromatograms and spectra copy, move and
// compare as values and fixtures can be written as braces. The x values may be
// shared between series (a copy, or the chromatograms of one experiment, whose time
// axis is one): they are copied only when one series changes them. Indices here are
// the object model's: 1-based, with the contract's 0 / count + 1 for "none" where
// the member's comment says so (SpectrumData in framework/host/explore.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::host {

class PointSeries {
 public:
  PointSeries() = default;
  PointSeries(std::vector<double> x, std::vector<double> y);  // equal lengths, else 5
  // The same, on x values shared with whoever else holds them (never changed here).
  PointSeries(std::shared_ptr<const std::vector<double>> x, std::vector<double> y);

  int32_t Count() const noexcept { return static_cast<int32_t>(y_.size()); }
  bool Empty() const noexcept { return y_.empty(); }
  // 1-based; raise 9 out of range.
  double X(int32_t index) const;
  double Y(int32_t index) const;
  void SetY(int32_t index, double y);
  void Append(double x, double y);
  void Clear() noexcept;

  const std::vector<double>& xs() const noexcept;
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

  friend bool operator==(const PointSeries& a, const PointSeries& b) noexcept {
    return a.xs() == b.xs() && a.y_ == b.y_;
  }

 private:
  // For each point of `other`, the matched index of this series (0-based) or -1.
  std::vector<int64_t> Match(const PointSeries& other, double tolerance) const;
  // The x values to change in place: this series' own, copied first when shared.
  std::vector<double>& OwnX();

  // Null for none. Made here (and then changed in place while no copy shares it)
  // when x_owned_, else handed in by a caller who may hold it const.
  std::shared_ptr<const std::vector<double>> x_;
  bool x_owned_ = true;
  std::vector<double> y_;
};

}  // namespace velmora::host
