// The heat map as it is drawn: cells read back from the PNG, white where a run lacks
// the value, darker to lighter as the value rises by decades, and a label beside every
// row and above every column.

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "picture.h"
#include "velmora/host/render/render.h"

namespace velmora::host {
namespace {

TEST(HeatMap, CellsByValueAndEveryLabel) {
  HeatMap map;
  map.title = "Study: 3 precursors in 3 runs";
  map.row_labels = {"195.0850  4.86 min", "300.2900  5.10 min", "412.1100  7.25 min"};
  map.row_heading = "m/z  time";
  map.column_labels = {"run1", "run2", "run10"};
  map.values = {{1e4, 0, 1e6}, {1e5, 1e5, 0}, {0, 0, 1e8}};
  map.value_caption = "height (log scale); white: not found";
  const auto png = std::filesystem::temp_directory_path() / ("velmora_heat_map_" + std::to_string(::getpid()) + ".png");
  RenderHeatMap(map, png);
  const Picture picture(png);
  ASSERT_TRUE(picture.Valid());
  const HeatMapLayout layout = LayOutHeatMap(map);
  ASSERT_EQ(picture.Width(), static_cast<int>(layout.width));
  auto cell = [&](size_t r, size_t c) {
    return picture.At(layout.grid_left + (static_cast<double>(c) + 0.5) * layout.cell_width,
                      layout.grid_top + (static_cast<double>(r) + 0.5) * layout.cell_height);
  };
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(cell(r, c).White(), map.values[r][c] == 0) << "cell " << r << ", " << c;
    }
  }
  // Light rises with the value, so the order reads the same in grey.
  EXPECT_LT(cell(0, 0).Luma(), cell(1, 0).Luma());
  EXPECT_EQ(cell(1, 0).Luma(), cell(1, 1).Luma());
  EXPECT_LT(cell(1, 0).Luma(), cell(0, 2).Luma());
  EXPECT_LT(cell(0, 2).Luma(), cell(2, 2).Luma());
  const Pixel top = cell(2, 2);
  EXPECT_GT(top.r + top.g, 2 * 200) << "the highest value is yellow";
  EXPECT_LT(top.b, 100);

  for (size_t r = 0; r < 3; ++r) {
    const double y = layout.grid_top + static_cast<double>(r) * layout.cell_height;
    EXPECT_TRUE(picture.InkIn(0, y, layout.grid_left - 2, y + layout.cell_height)) << "row label " << r;
  }
  for (size_t c = 0; c < 3; ++c) {
    const double x = layout.grid_left + static_cast<double>(c) * layout.cell_width;
    EXPECT_TRUE(picture.InkIn(x, layout.grid_top - layout.column_label_height - 6, x + layout.cell_width,
                              layout.grid_top - 2))
        << "column label " << c;
  }
  std::filesystem::remove(png);
}

}  // namespace
}  // namespace velmora::host
