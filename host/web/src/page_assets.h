#pragma once
// The page's files (host/web/page), built into the program so that `velmora serve`
// needs nothing beside it and nothing from another site at run time.

#include <cstddef>
#include <string_view>

namespace velmora::host {

struct PageAsset {
  const char* name;  // "index.html", "app.js", "uPlot.iife.min.js", ...
  const char* type;  // the Content-Type it is sent with
  const unsigned char* data;
  size_t size;
};

// Nothing for a name the page does not have.
const PageAsset* FindPageAsset(std::string_view name);

}  // namespace velmora::host
