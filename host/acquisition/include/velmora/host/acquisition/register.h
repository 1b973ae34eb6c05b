#pragma once
// Registers the acquisition components: "MethodDocuments" and "BatchDocument"
// (framework/host/acquisition.h), on .vmth and .vbat files (method_file.h).

namespace velmora::host {

void RegisterAcquisitionComponents();

}  // namespace velmora::host
