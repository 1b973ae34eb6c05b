/*
 * Holds a series of (x, y) points in which y is owned and x sits behind a shared pointer, so
 * several series can share one x vector until one of them writes to it through OwnX, which copies
 * it first. Public indices are 1-based and throw SubscriptOutOfRange outside 1..Count. XToIndex
 * and Match assume x ascending: they use binary search or a single forward walk. FindMinMaxInRange
 * scans instead. Add and Subtract combine another series point by point, pairing points whose x
 * lie within a tolerance. Sort reorders x and y together.
 */
#include "velmora/host/explore/point_series.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "velmora/framework/error.h"

namespace velmora::host {

PointSeries::PointSeries(std::vector<double> x, std::vector<double> y)
    : x_(std::make_shared<std::vector<double>>(std::move(x))), y_(std::move(y)) {
  // The two vectors must have equal length, so every index that is valid for one is valid for the
  // other.
  if (x_->size() != y_.size()) throw Error::InvalidCall();
}

// x comes from elsewhere and is marked not owned, so the first write through OwnX copies it rather
// than changing the shared vector.
PointSeries::PointSeries(std::shared_ptr<const std::vector<double>> x, std::vector<double> y)
    : x_(std::move(x)), x_owned_(false), y_(std::move(y)) {
  // xs() is used because x may be null, and a null x counts as empty; in that case y must be empty
  // too.
  if (xs().size() != y_.size()) throw Error::InvalidCall();
}

const std::vector<double>& PointSeries::xs() const noexcept {
  // A series whose x was reset by Clear, or was given as null, still yields a valid reference,
  // here to an empty vector.
  static const std::vector<double> none;
  return x_ ? *x_ : none;
}

std::vector<double>& PointSeries::OwnX() {
  // A copy is made when x is missing, is not owned, or is held by another pointer. For example,
  // two series built from one shared x give a use_count of 2, so Append on one copies before
  // pushing and the other series stays unchanged.
  if (!x_ || !x_owned_ || x_.use_count() > 1) {
    x_ = x_ ? std::make_shared<std::vector<double>>(*x_) : std::make_shared<std::vector<double>>();
    x_owned_ = true;
  }
  // Made here as a non-const vector and held by no one else.
  return const_cast<std::vector<double>&>(*x_);
}

double PointSeries::X(int32_t index) const {
  // 1-based: with three points, index 3 reads element 2 and index 0 throws.
  if (index < 1 || index > Count()) throw Error::SubscriptOutOfRange();
  return xs()[static_cast<size_t>(index - 1)];
}

double PointSeries::Y(int32_t index) const {
  if (index < 1 || index > Count()) throw Error::SubscriptOutOfRange();
  return y_[static_cast<size_t>(index - 1)];
}

void PointSeries::SetY(int32_t index, double y) {
  if (index < 1 || index > Count()) throw Error::SubscriptOutOfRange();
  y_[static_cast<size_t>(index - 1)] = y;
}

void PointSeries::Append(double x, double y) {
  // OwnX comes first, so an x vector shared with another series is copied before the push.
  OwnX().push_back(x);
  y_.push_back(y);
}

void PointSeries::Clear() noexcept {
  // Dropping the pointer releases any shared x; OwnX will then make a fresh vector on the next
  // write.
  x_.reset();
  x_owned_ = true;
  y_.clear();
}

// Returns a 1-based index and needs x ascending. With xs {1,2,3} and x = 2.5: mode 0 gives 2, the
// last x at or below. Mode 2 gives 3, the first x at or above, and Count+1 when every x is below.
// Mode 1 finds gaps of 0.5 and 0.5 and, on the tie, keeps the lower index, 2.
int32_t PointSeries::XToIndex(double x, int16_t mode) const {
  const auto n = Count();
  const std::vector<double>& xv = xs();
  switch (mode) {
    case 0: {  // last point at or below
      auto it = std::upper_bound(xv.begin(), xv.end(), x);
      return static_cast<int32_t>(it - xv.begin());
    }
    case 2: {  // first point at or above
      auto it = std::lower_bound(xv.begin(), xv.end(), x);
      return static_cast<int32_t>(it - xv.begin()) + 1;
    }
    case 1: {  // nearest; the lower index on a tie
      // For mode 1, an empty series gives 0, an x below every point gives 1, and an x above every
      // point gives n.
      if (n == 0) return 0;
      auto above = static_cast<int32_t>(std::lower_bound(xv.begin(), xv.end(), x) - xv.begin());
      if (above == 0) return 1;
      if (above == n) return n;
      const double below_gap = x - xv[static_cast<size_t>(above - 1)];
      const double above_gap = xv[static_cast<size_t>(above)] - x;
      return above_gap < below_gap ? above + 1 : above;
    }
    default:
      throw Error::InvalidCall();
  }
}

// The bounds may come in either order and both are inclusive. Strict comparisons keep the first
// index among equal y. Returns nullopt when no x lies in the range.
std::optional<PointSeries::MinMax> PointSeries::FindMinMaxInRange(double x1, double x2) const {
  const double lo = std::min(x1, x2);
  const double hi = std::max(x1, x2);
  // Scanned rather than searched: after SortPoints the x order no longer holds.
  const std::vector<double>& xv = xs();
  std::optional<MinMax> found;
  for (size_t i = 0; i < xv.size(); ++i) {
    if (xv[i] < lo || xv[i] > hi) continue;
    const auto index = static_cast<int32_t>(i + 1);
    if (!found) {
      found = MinMax{index, index};
      continue;
    }
    if (y_[i] < y_[static_cast<size_t>(found->min_index - 1)]) found->min_index = index;
    if (y_[i] > y_[static_cast<size_t>(found->max_index - 1)]) found->max_index = index;
  }
  return found;
}

std::optional<PointSeries::MinMax> PointSeries::FindMinMaxInIndices(int32_t first, int32_t last) const {
  // The bounds are clamped to 1..Count: first 0 and last 10 over five points scan 1..5. The result
  // is nullopt only when the clamped range is empty.
  first = std::max(first, 1);
  last = std::min(last, Count());
  if (first > last) return std::nullopt;
  MinMax found{first, first};
  for (int32_t i = first + 1; i <= last; ++i) {
    const double y = y_[static_cast<size_t>(i - 1)];
    if (y < y_[static_cast<size_t>(found.min_index - 1)]) found.min_index = i;
    if (y > y_[static_cast<size_t>(found.max_index - 1)]) found.max_index = i;
  }
  return found;
}

std::optional<PointSeries::Range> PointSeries::YRange() const {
  // An empty series has no range, rather than a range of zeros.
  if (y_.empty()) return std::nullopt;
  auto [lo, hi] = std::minmax_element(y_.begin(), y_.end());
  return Range{*lo, *hi};
}

std::vector<int64_t> PointSeries::Match(const PointSeries& other, double tolerance) const {
  // Both series ascending in x: one forward walk. Each point of this series is used
  // at most once, so a control trace never subtracts twice from the same point.
  const std::vector<double>& xv = xs();
  const std::vector<double>& other_x = other.xs();
  // For each point of other, holds the 0-based index in this series that it pairs with, or -1 when
  // there is none.
  std::vector<int64_t> match(other_x.size(), -1);
  size_t next = 0;
  for (size_t j = 0; j < other_x.size(); ++j) {
    const double b = other_x[j];
    while (next < xv.size() && xv[next] < b - tolerance) ++next;
    size_t best = xv.size();
    double best_gap = 0.0;
    // Picks the nearest point within the tolerance, and the earlier one on a tie. With xs {1.0,
    // 1.1}, other {1.05, 1.06} and tolerance 0.1: the first pairs with index 0, next moves to 1,
    // and the second pairs with index 1.
    for (size_t i = next; i < xv.size() && xv[i] <= b + tolerance; ++i) {
      const double gap = std::fabs(xv[i] - b);
      if (gap <= tolerance && (best == xv.size() || gap < best_gap)) {
        best = i;
        best_gap = gap;
      }
    }
    if (best != xv.size()) {
      match[j] = static_cast<int64_t>(best);
      next = best + 1;
    }
  }
  return match;
}

// Points paired by Match add their y. Points of other with no partner are merged in by x, so the
// result stays ascending when both series were.
void PointSeries::Add(const PointSeries& other, double tolerance) {
  const auto match = Match(other, tolerance);
  const std::vector<double>& xv = xs();
  const std::vector<double>& other_x = other.xs();
  std::vector<double> extra_x;
  std::vector<double> extra_y;
  for (size_t j = 0; j < match.size(); ++j) {
    if (match[j] >= 0) {
      y_[static_cast<size_t>(match[j])] += other.y_[j];
    } else {
      extra_x.push_back(other_x[j]);
      extra_y.push_back(other.y_[j]);
    }
  }
  if (extra_x.empty()) return;
  // Merge the unmatched points of `other` in x order; on equal x ours come first.
  std::vector<double> x;
  std::vector<double> y;
  x.reserve(xv.size() + extra_x.size());
  y.reserve(x.capacity());
  size_t i = 0;
  size_t k = 0;
  while (i < xv.size() || k < extra_x.size()) {
    if (k == extra_x.size() || (i < xv.size() && xv[i] <= extra_x[k])) {
      x.push_back(xv[i]);
      y.push_back(y_[i++]);
    } else {
      x.push_back(extra_x[k]);
      y.push_back(extra_y[k++]);
    }
  }
  // Goes through OwnX, so an x vector shared with other series is replaced here rather than
  // overwritten. xv is not read after this line.
  OwnX() = std::move(x);
  y_ = std::move(y);
}

// Only paired points change; points of other with no partner are dropped. With clip_at_zero, 3
// minus 5 becomes 0.
void PointSeries::Subtract(const PointSeries& other, double tolerance, bool clip_at_zero) {
  const auto match = Match(other, tolerance);
  for (size_t j = 0; j < match.size(); ++j) {
    if (match[j] < 0) continue;
    double& y = y_[static_cast<size_t>(match[j])];
    y -= other.y_[j];
    if (clip_at_zero && y < 0.0) y = 0.0;
  }
}

void PointSeries::Sort(int16_t key, bool ascending) {
  // Key 0 sorts by y and key 1 by x; any other key throws.
  if (key != 0 && key != 1) throw Error::InvalidCall();
  const std::vector<double>& xv = xs();
  const auto& by = key == 0 ? y_ : xv;
  std::vector<size_t> order(xv.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The sort orders a permutation and then applies it to both vectors. Being stable, it keeps
  // equal keys in their order: y {3,1,3} ascending gives the order {1,0,2}.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return ascending ? by[a] < by[b] : by[a] > by[b];
  });
  std::vector<double> x(order.size());
  std::vector<double> y(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    x[i] = xv[order[i]];
    y[i] = y_[order[i]];
  }
  OwnX() = std::move(x);
  y_ = std::move(y);
}

}  // namespace velmora::host
