// DefectSieve's filterTIC over the survey chromatogram of a whole data file, as a
// program drives it: the file opened in the Explore workspace (as `velmora` does),
// then DefectSieve.ProcessClass.defectSieveGraph called by name on the TIC with the
// progress window on, every point recomputed (optimization 1). Reports the time of
// the open and of the filter, the points and the kept intensity, and the peak memory.
//
//   bench_defectsieve FILE [--defect MDA_PER_DA] [--tolerance DA] [--fixed]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/explore.h"
#include "velmora/host/testing/script_test_host.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--defect MDA_PER_DA] [--tolerance DA] [--fixed]\n", argv[0]);
    return 2;
  }
  // Cholic acid's defect per dalton of nominal mass (287.574 mDa / 408), +/- 20 mDa.
  double defect = 287.57439 / 408.0, tolerance = 0.02;
  bool dynamic = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--defect") == 0 && i + 1 < argc) defect = std::stod(argv[++i]);
    else if (std::strcmp(argv[i], "--tolerance") == 0 && i + 1 < argc) tolerance = std::stod(argv[++i]);
    else if (std::strcmp(argv[i], "--fixed") == 0) dynamic = false;
  }
  try {
    velmora::host::testing::ScriptTestHost host;
    const auto t0 = std::chrono::steady_clock::now();
    host.Open(argv[1]);
    auto graph = host.ActiveGraph();
    const auto t1 = std::chrono::steady_clock::now();

    auto script = velmora::As<velmora::Automation>(velmora::CreateObject("DefectSieve.ProcessClass"));
    std::vector<velmora::Variant> args = {velmora::Variant(graph), tolerance, defect, -1.0, -1.0, 0.0, dynamic,
                                          int16_t{1}, false};
    auto result = script->Invoke("defectSieveGraph", velmora::Args(args));
    auto filtered = velmora::As<velmora::GraphWindow>(result.ToObject());
    const auto t2 = std::chrono::steady_clock::now();

    auto data = filtered->SeriesColl()->Item(1)->DataObject();
    auto tic = graph->SeriesColl()->Item(1)->DataObject();
    double kept = 0, total = 0;
    for (int32_t i = 1; i <= data->PointCount(); ++i) kept += data->YValue(i);
    for (int32_t i = 1; i <= tic->PointCount(); ++i) total += tic->YValue(i);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("open_s=%.3f filter_tic_s=%.3f points=%d kept_fraction=%.4f peak_rss_mb=%.0f\n",
                std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                data->PointCount(), total > 0 ? kept / total : 0.0, static_cast<double>(usage.ru_maxrss) / 1024.0);
  } catch (const velmora::Error& e) {
    std::fprintf(stderr, "error %d: %s\n", e.number(), e.description().c_str());
    return 1;
  }
  return 0;
}
