#pragma once
// Writing a picture file, shared by every picture of host/render: the format from the
// file name (.png or .svg), drawn on a white page by `paint`, written to a temporary
// file beside `path` and renamed, under the host's rule for writes.

#include <cairo.h>

#include <filesystem>
#include <functional>

namespace velmora::host {

void WritePicture(const std::filesystem::path& path, double width, double height,
                  const std::function<void(cairo_t*)>& paint);

}  // namespace velmora::host
