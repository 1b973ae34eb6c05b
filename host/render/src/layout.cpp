#include "velmora/host/render/layout.h"

#include <algorithm>
#include <functional>
#include <numeric>

#include "velmora/host/render/drawing_rules.h"

namespace velmora::host {
namespace {

constexpr int32_t kDefaultTabWidth = 8;

// Characters of UTF-8 text (what a monospace column holds).
std::size_t Columns(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

// The k-th stop (k from 1) as a 0-based column.
int32_t Stop(const std::vector<int32_t>& stops, std::size_t k) {
  if (k <= stops.size()) return stops[k - 1] - 1;
  const int32_t last = stops.empty() ? 0 : stops.back() - 1;
  const auto beyond = static_cast<int32_t>(k - stops.size());
  return (last / kDefaultTabWidth + beyond) * kDefaultTabWidth;
}

bool Overlap(const LabelBox& a, const LabelBox& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

std::vector<std::string> LayOutTabbedLines(const std::vector<std::string>& lines, const std::set<int32_t>& stops) {
  std::vector<int32_t> stop_list;
  for (const int32_t stop : stops) {
    if (stop > 1) stop_list.push_back(stop);
  }
  std::vector<std::vector<std::string>> table;
  std::size_t columns = 0;
  for (const auto& line : lines) {
    table.push_back(Fields(line));
    columns = std::max(columns, table.back().size());
  }
  // Where each column starts: its stop, when the widest field of the column before
  // (counting only lines that go on past that field) leaves a blank before it;
  // otherwise two blanks after that field, so that widened columns stay apart.
  std::vector<int32_t> start(columns, 0);
  for (std::size_t k = 1; k < columns; ++k) {
    int32_t widest = 0;
    for (const auto& fields : table) {
      if (fields.size() <= k) continue;
      widest = std::max(widest, static_cast<int32_t>(Columns(WithoutTrailingBlanks(fields[k - 1]))));
    }
    const int32_t stop = Stop(stop_list, k);
    start[k] = start[k - 1] + widest + 1 <= stop ? stop : start[k - 1] + widest + 2;
  }
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& fields : table) {
    if (fields.size() == 1) {
      out.push_back(fields[0]);
      continue;
    }
    std::string line;
    int32_t used = 0;  // columns of `line`, kept as it grows: a long line is counted once
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const std::string field = k + 1 < fields.size() ? WithoutTrailingBlanks(fields[k]) : fields[k];
      if (used < start[k]) {
        line.append(static_cast<std::size_t>(start[k] - used), ' ');
        used = start[k];
      }
      line += field;
      used += static_cast<int32_t>(Columns(field));
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::string FitWithEllipsis(const std::string& line, double width,
                            const std::function<double(std::string_view piece)>& advance) {
  static constexpr std::string_view kEllipsis = "...";
  const double ellipsis = advance(kEllipsis);
  double used = 0.0;
  std::size_t fits_with_ellipsis = 0;  // bytes of the longest start that leaves room for it
  for (std::size_t at = 0; at < line.size();) {
    std::size_t next = at + 1;
    while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    used += advance(std::string_view(line).substr(at, next - at));
    if (used > width) return line.substr(0, fits_with_ellipsis) + std::string(kEllipsis);
    if (used + ellipsis <= width) fits_with_ellipsis = next;
    at = next;
  }
  return line;
}

namespace {

LabelBox Moved(LabelBox box, const LabelOffset& offset) {
  box.left += offset.right;
  box.right += offset.right;
  box.top -= offset.up;
  box.bottom -= offset.up;
  return box;
}

// Moves `offset` step by step along one direction, each step just clearing the
// placed label in the way, until nothing is in the way (true) or `step` leaves the
// area (false). Each step clears one more label, so at most one step per label.
bool Clear(const LabelBox& box, const std::vector<LabelBox>& placed, const LabelBox& area, LabelOffset& offset,
           const std::function<void(const LabelBox& moved, const LabelBox& other, LabelOffset&)>& step) {
  for (std::size_t tries = 0; tries <= placed.size(); ++tries) {
    const LabelBox moved = Moved(box, offset);
    const bool moving = offset.up != 0.0 || offset.right != 0.0;
    if (moving && (moved.top < area.top || moved.left < area.left || moved.right > area.right)) return false;
    const auto in_the_way =
        std::find_if(placed.begin(), placed.end(), [&](const LabelBox& other) { return Overlap(moved, other); });
    if (in_the_way == placed.end()) return true;
    step(moved, *in_the_way, offset);
  }
  return false;
}

}  // namespace

std::vector<LabelOffset> PlaceLabels(const std::vector<LabelBox>& boxes, const LabelBox& area) {
  const double gap = kLabelPlacement.gap;
  std::vector<LabelOffset> offsets(boxes.size());
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Lowest first; at one height, in the order the labels were added.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return boxes[a].bottom > boxes[b].bottom; });
  std::vector<LabelBox> placed;
  for (const std::size_t i : order) {
    const LabelBox& box = boxes[i];
    // Inside the area's sides first, where the label fits across it.
    LabelOffset start;
    if (box.right - box.left <= area.right - area.left) {
      if (box.right > area.right) start.right = area.right - box.right;
      if (box.left < area.left) start.right = area.left - box.left;
    }
    // Each direction in turn, each step just clearing the label in the way; where
    // none ends clear, the label stays at its start.
    LabelOffset offset;
    bool clear = false;
    for (const LabelDirection direction : kLabelPlacement.directions) {
      offset = start;
      clear = Clear(box, placed, area, offset, [&](const LabelBox& moved, const LabelBox& other, LabelOffset& o) {
        switch (direction) {
          case LabelDirection::kUp: o.up += moved.bottom - other.top + gap; break;
          case LabelDirection::kRight: o.right += other.right - moved.left + gap; break;
          case LabelDirection::kLeft: o.right -= moved.right - other.left + gap; break;
        }
      });
      if (clear) break;
    }
    if (!clear) offset = start;
    offsets[i] = offset;
    placed.push_back(Moved(box, offset));
  }
  return offsets;
}

}  // namespace velmora::host
