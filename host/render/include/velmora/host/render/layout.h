#pragma once
// Where the pictures put text: the columns of a tabbed text pane and the places of
// graph labels. Kept apart from the drawing so that the rules can be tested without
// reading pixels.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::host {

// A text pane's lines with their tabs laid out as the table they make: the k-th
// tab-separated field of every line starts in the same character column, the k-th
// tab stop of the pane (1-based columns; past the last stop, every 8 columns), or,
// where a field of the column before would run into that stop, two blanks after the
// widest such field, so the columns never overlap. A field's trailing blanks take no room: blanks before a
// tab are what the tab absorbs (the heading " \tTime(min)", padded by blanks in front,
// still starts its second field where the values do). Lines without a tab are left
// as they are.
std::vector<std::string> LayOutTabbedLines(const std::vector<std::string>& lines, const std::set<int32_t>& stops);

// A line of text as it is drawn in `width`: the line itself when it fits, else its
// longest start, in whole UTF-8 characters, that fits with "..." after it. `advance`
// gives the width of a piece of text (one character, or the "..."); it is asked about
// the characters in order and no further than fits, so a line of any length (a sample
// name of 50,000 characters) costs what the width holds, not what the line holds.
std::string FitWithEllipsis(const std::string& line, double width,
                            const std::function<double(std::string_view piece)>& advance);

// A label's box on the picture, in pixels (y grows downwards).
struct LabelBox {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

// The ways a label in the way of another is moved (the order is a drawing rule:
// kLabelPlacement.directions).
enum class LabelDirection { kUp, kRight, kLeft };

// How far each label is moved so that no two labels overlap, in the order given.
struct LabelOffset {
  double right = 0.0;  // pixels; negative: to the left
  double up = 0.0;     // pixels, >= 0
};

// Labels are settled from the lowest anchor upwards. A label in the way of one
// settled before moves up just clear of it (kLabelPlacement.gap apart), so labels
// stacked at one x keep their order and the lowest stays where it was put. Where
// moving up would leave `area` (a tall label near the top), it moves sideways
// instead, right or else left (kLabelPlacement.directions); a move must end inside
// `area`. A label that reaches past the area's left or right side where it was put
// (a peak at the very start or end of a run) first steps sideways inside it, so its
// text is not cut off; one wider than the area stays. Where nothing fits it stays
// there, the one overlap left. The caller draws a leader from each
// moved label to its anchor. The page places its labels by the same rules
// (host/render/tests/label_placement_cases.json holds the cases both are held to).
std::vector<LabelOffset> PlaceLabels(const std::vector<LabelBox>& boxes, const LabelBox& area);

}  // namespace velmora::host
