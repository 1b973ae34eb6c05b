#pragma once
// A PNG the renderer wrote, read back for tests that check what was drawn: pixels,
// not sizes.

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace velmora::host {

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
  int Height() const { return cairo_image_surface_get_height(surface_.get()); }
  // The pixel's bytes as cairo keeps them: blue, green, red, alpha.
  const unsigned char* Bytes(int x, int y) const {
    return cairo_image_surface_get_data(surface_.get()) + y * cairo_image_surface_get_stride(surface_.get()) + x * 4;
  }
  Pixel At(double x, double y) const {
    const unsigned char* p = Bytes(static_cast<int>(x), static_cast<int>(y));
    return {p[2], p[1], p[0]};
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

}  // namespace velmora::host
