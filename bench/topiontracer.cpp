// TopIonTracer over a time region of a run as a user starts it: the file opened in the
// Explore workspace, a region selected on its TIC, the run (base peak of every survey
// spectrum of the region, one XIC per distinct mass over the whole run, the traces
// and labels). Then, for comparison, one fast XIC sweep of the same masses on its own.
// Reports both times, their ratio, the number of masses and the peak memory.
//
//   bench_topiontracer FILE [--from 10] [--to 11] [--tolerance 0.02] [--threshold 10]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "an_processing.h"
#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/host/testing/script_test_host.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--from 10] [--to 11] [--tolerance 0.02] [--threshold 10]\n", argv[0]);
    return 2;
  }
  double from = 10.0, to = 11.0, tolerance = 0.02, threshold = 10.0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--from") == 0) from = std::stod(argv[i + 1]);
    if (std::strcmp(argv[i], "--to") == 0) to = std::stod(argv[i + 1]);
    if (std::strcmp(argv[i], "--tolerance") == 0) tolerance = std::stod(argv[i + 1]);
    if (std::strcmp(argv[i], "--threshold") == 0) threshold = std::stod(argv[i + 1]);
  }
  try {
    velmora::host::testing::ScriptTestHost host;
    const auto t0 = std::chrono::steady_clock::now();
    host.Open(argv[1]);
    const auto t1 = std::chrono::steady_clock::now();
    velmora::SaveAppSettings("Top Ion Tracer", "Script Settings",
                             {{"Mass Tolerance", velmora::GeneralNumber(tolerance)},
                              {"Threshold (counts)", velmora::GeneralNumber(threshold)},
                              {"Overlay ADC", "0"}});
    host.ActiveGraph()->Selections()->AddSelection(from, to);
    velmora::topiontracer::MAnProcessing processing;
    processing.DoIt();
    const auto t2 = std::chrono::steady_clock::now();

    // The same masses, one sweep, nothing else; once more after a pause of nothing,
    // so that a swing in the machine's load shows as two different sweep times.
    const auto& masses = processing.basePeakMasses();
    std::vector<double> starts, ends;
    for (double m : masses) {
      starts.push_back(m - tolerance / 2);
      ends.push_back(m + tolerance / 2);
    }
    auto sweep_once = [&] {
      auto sweep = velmora::New<velmora::FastXicExtraction>();
      sweep->KeepChromatograms(false);
      sweep->DataFile(argv[1]);
      sweep->Sample(1);
      sweep->Period(0);
      sweep->Experiment(0);
      sweep->SetMassRanges(starts, ends);
      if (!sweep->UpdateXIC(true, false, 0)) throw velmora::Error(5, "the sweep failed");
    };
    sweep_once();
    const auto t3 = std::chrono::steady_clock::now();
    sweep_once();
    const auto t4 = std::chrono::steady_clock::now();
    const double sweep_s = (Seconds(t2, t3) + Seconds(t3, t4)) / 2;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("open_s=%.3f topiontracer_s=%.3f sweep_s=%.3f,%.3f ratio=%.2f masses=%zu peak_rss_mb=%.0f\n",
                Seconds(t0, t1), Seconds(t1, t2), Seconds(t2, t3), Seconds(t3, t4), Seconds(t1, t2) / sweep_s,
                masses.size(), static_cast<double>(usage.ru_maxrss) / 1024.0);
  } catch (const velmora::Error& e) {
    std::fprintf(stderr, "bench_topiontracer: %d %s\n", e.number(), e.description().c_str());
    return 1;
  }
  return 0;
}
