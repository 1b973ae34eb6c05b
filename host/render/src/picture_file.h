#pragma once
// Writing a picture file, shared by every picture of host/render: the format from the
// file name (.png or .svg), drawn on a white page by `paint`, written to a temporary
// file beside `path` and renamed, under the host's rule for writes; and the measure of
// a text that every picture lays out by.

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>

namespace velmora::host {

void WritePicture(const std::filesystem::path& path, double width, double height,
                  const std::function<void(cairo_t*)>& paint);

// How far `text` advances the pen in the font `cr` holds now.
inline double TextWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

}  // namespace velmora::host
