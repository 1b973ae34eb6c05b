// The heat map as it is drawn: cells read back from the PNG, white where a run lacks
// the value, darker to lighter as the value rises by decades, and a label beside every
// row and above every column.

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "velmora/host/render/render.h"

namespace velmora::host {
namespace {

struct Pixel {
  int r = 0, g = 0, b = 0;
  int Luma() const { return 299 * r + 587 * g + 114 * b; }
  bool White() const { return r == 255 && g == 255 && b == 255; }
  bool Ink() const { return r < 160 && g < 160 && b < 160; }
};

class Picture {
 public:
  explicit Picture(const std::filesystem::path& png)
      : surface_(cairo_image_surface_create_from_png(png.c_str()), cairo_surface_destroy) {}
  bool Valid() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
  int Width() const { return cairo_image_surface_get_width(surface_.get()); }
  Pixel At(double x, double y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    const auto* p = reinterpret_cast<const uint32_t*>(data + static_cast<int>(y) * stride) + static_cast<int>(x);
    return {static_cast<int>((*p >> 16) & 0xff), static_cast<int>((*p >> 8) & 0xff), static_cast<int>(*p & 0xff)};
  }
  // Some dark (text) pixel in the box.
  bool InkIn(double left, double top, double right, double bottom) const {
    for (double y = top; y < bottom; ++y) {
      for (double x = left; x < right; ++x) {
        if (At(x, y).Ink()) return true;
      }
    }
    return false;
  }

 private:
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
};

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
