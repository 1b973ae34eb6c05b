// A LossHunter run over a whole data file as a user starts it: the file opened in the
// Explore workspace, the preferences set, CAnProcessing driven by name through the
// real plug-in (the water-loss search, its dependent traces and the survey traces of
// every precursor found). Reports the time of the open and of the run, what the run
// showed and the peak memory.
//
//   bench_losshunter FILE [--loss START END] [--width 0.02] [--threshold 3]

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

namespace {

using velmora::Variant;

void Call(velmora::Automation& object, const char* member, std::vector<Variant> args) {
  object.Invoke(member, velmora::Args(args));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--loss START END] [--width 0.02] [--threshold 3]\n", argv[0]);
    return 2;
  }
  double loss_start = 18.005, loss_end = 18.017, width = 0.02, threshold = 3.0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--loss") == 0 && i + 2 < argc) {
      loss_start = std::stod(argv[++i]);
      loss_end = std::stod(argv[++i]);
    } else if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) {
      width = std::stod(argv[++i]);
    } else if (std::strcmp(argv[i], "--threshold") == 0 && i + 1 < argc) {
      threshold = std::stod(argv[++i]);
    }
  }
  try {
    velmora::host::testing::ScriptTestHost host;
    const auto t0 = std::chrono::steady_clock::now();
    const auto document = host.Open(argv[1]);
    const auto t1 = std::chrono::steady_clock::now();

    auto prefs = velmora::As<velmora::Automation>(velmora::CreateObject("LossHunter.CPreferences"));
    Call(*prefs, "UseMasses", {true});
    Call(*prefs, "MassValue", {1, true, true, loss_start});
    Call(*prefs, "MassValue", {1, true, false, loss_end});
    Call(*prefs, "PositivePolarity", {1, true, true});
    Call(*prefs, "MinRelSpecInt", {threshold});
    Call(*prefs, "TraceWidth", {width});
    Call(*prefs, "LabelThr", {int16_t{10}});
    Call(*prefs, "fromTime", {0.0});
    Call(*prefs, "ToTime", {1e9});
    Call(*prefs, "DisplayDependent", {true});
    Call(*prefs, "DisplaySurvey", {true});
    auto run = velmora::As<velmora::Automation>(velmora::CreateObject("LossHunter.CAnProcessing"));
    Call(*run, "DoIt", {true});
    const auto t2 = std::chrono::steady_clock::now();

    size_t traces = 0;
    for (const auto& pane : document->panes()) {
      if (velmora::Is<velmora::GraphWindow>(pane)) traces += static_cast<size_t>(velmora::As<velmora::GraphWindow>(pane)->SeriesColl()->Count());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("open_s=%.3f losshunter_s=%.3f panes=%zu traces=%zu peak_rss_mb=%.0f\n",
                std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                document->panes().size(), traces, static_cast<double>(usage.ru_maxrss) / 1024.0);
  } catch (const velmora::Error& e) {
    std::fprintf(stderr, "error %d: %s\n", e.number(), e.description().c_str());
    return 1;
  }
  return 0;
}
