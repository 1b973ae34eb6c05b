// RangeTracer over a whole data file as a user runs it: the file opened in the
// Explore workspace, the range file loaded in the dialog, Extract pressed (the XICs
// overlaid in one pane, one SetToXIC per range through the real plug-in). Reports the
// time of the open and of the extraction, what it showed and the peak memory.
//
//   bench_rangetracer FILE RANGES.txt [--workspace-json]
//
// --workspace-json: afterwards, also the time and size of the workspace's JSON (what
// the web workspace hands its page each time it waits for the user; `velmora play`
// writes it indented as workspace.json).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/explore.h"
#include "velmora/host/explore/workspace_json.h"
#include "velmora/host/testing/script_test_host.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE RANGES.txt [--workspace-json]\n", argv[0]);
    return 2;
  }
  try {
    velmora::host::testing::ScriptTestHost host;
    const auto t0 = std::chrono::steady_clock::now();
    const auto document = host.Open(argv[1]);
    const auto t1 = std::chrono::steady_clock::now();
    host.ui().On("frmMain").Menu("mnuOpen");
    host.ui().File(argv[2], "Select file  ");
    host.ui().On("frmMain").Click("cmdExtract").Click("cmdCancel");
    host.Run("RangeTracer");
    const auto t2 = std::chrono::steady_clock::now();

    size_t traces = 0;
    for (const auto& pane : document->panes()) {
      if (velmora::Is<velmora::GraphWindow>(pane)) {
        traces += static_cast<size_t>(velmora::As<velmora::GraphWindow>(pane)->SeriesColl()->Count());
      }
    }
    const auto messages = velmora::host::testing::MessageTexts(host.ui());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("open_s=%.3f rangetracer_s=%.3f panes=%zu traces=%zu messages=%zu peak_rss_mb=%.0f\n",
                std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                document->panes().size(), traces, messages.size(), static_cast<double>(usage.ru_maxrss) / 1024.0);
    for (const auto& text : messages) std::printf("message: %s\n", text.c_str());
    if (argc > 3 && std::string(argv[3]) == "--workspace-json") {
      const auto t3 = std::chrono::steady_clock::now();
      const auto json = velmora::host::ToJson(host.workspace());
      const auto t4 = std::chrono::steady_clock::now();
      const size_t json_bytes = json.dump().size();
      const auto t5 = std::chrono::steady_clock::now();
      const size_t indented_bytes = json.dump(1).size();
      std::printf("workspace_json_build_s=%.3f dump_s=%.3f json_mb=%.1f indented_mb=%.1f\n",
                  std::chrono::duration<double>(t4 - t3).count(), std::chrono::duration<double>(t5 - t4).count(),
                  static_cast<double>(json_bytes) / 1e6, static_cast<double>(indented_bytes) / 1e6);
    }
  } catch (const velmora::Error& e) {
    std::fprintf(stderr, "error %d: %s\n", e.number(), e.description().c_str());
    return 1;
  }
  return 0;
}
