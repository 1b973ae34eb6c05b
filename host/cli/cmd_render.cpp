// `velmora render FILE -o PICTURE`: a picture (.png or .svg) of a run's chromatogram,
// optionally with an XIC and a spectrum below it, as the Explore view shows them.
#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/register.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/render/render.h"

namespace velmora::cli {
namespace {

const CommandRegistrar registrar("render", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("render", "Draw a run's chromatogram (and an XIC or spectrum) to PNG or SVG");
  struct Args {
    std::string file;
    std::string output;
    // Samples are counted from 1 here, as the help says, while experiments are counted from 0.
    int32_t sample = 1;
    int32_t experiment = 0;
    std::vector<double> xic;
    // A negative time means no spectrum pane. The check below is `>= 0`, so a spectrum at 0
    // minutes can still be asked for.
    double spectrum = -1.0;
    double width = 1000.0;
  };
  auto args = std::make_shared<Args>();
  cmd->add_option("FILE", args->file, "mzML run or .vdat data file")->required();
  cmd->add_option("-o,--output", args->output, "picture to write (.png or .svg)")->required();
  cmd->add_option("-s,--sample", args->sample, "sample, from 1")->capture_default_str();
  cmd->add_option("-e,--experiment", args->experiment, "experiment, from 0; -1 sums all")->capture_default_str();
  cmd->add_option("--xic", args->xic, "an XIC pane: START END (m/z)")->expected(2);
  cmd->add_option("--spectrum", args->spectrum, "a spectrum pane at this time (minutes)");
  cmd->add_option("--width", args->width, "picture width")->capture_default_str();
  cmd->callback([args] {
    host::RegisterExploreComponents();
    auto workspace = host::StartNewWorkspace();
    auto document = workspace->OpenSample(args->file, args->sample, args->experiment);
    // -1 (all experiments summed) applies only to the chromatogram the sample opens with. The XIC
    // and spectrum panes then read experiment 0. For example, `-e -1 --xic 100 101` draws the
    // summed chromatogram and experiment 0's XIC.
    const int32_t experiment = std::max(args->experiment, 0);
    // `--xic` expects exactly two values, so a size of 2 means the option was given.
    if (args->xic.size() == 2) {
      auto xic = MakeRef<host::ChromatogramObject>();
      xic->VdatFileName(args->file);
      xic->SetToXIC(args->sample, 0, experiment, args->xic[0], args->xic[1]);
      Ref<Object> window;
      // `window` is only the call's out parameter; nothing reads it afterwards.
      document->ShowDataInWindow(Ref<SpectrumData>(xic), 0, window);
    }
    if (args->spectrum >= 0.0) {
      auto spectrum = MakeRef<host::SpectrumObject>();
      spectrum->VdatFileName(args->file);
      // Minutes become seconds, so 2.5 minutes selects 150 s. Passing the same time as both bounds
      // selects the spectrum at that one time.
      const auto seconds = static_cast<float>(args->spectrum * 60.0);
      spectrum->SelectSpectrum(args->sample, 0, experiment, seconds, seconds);
      Ref<Object> window;
      document->ShowDataInWindow(Ref<SpectrumData>(spectrum), 0, window);
    }
    host::RenderOptions options;
    options.width = args->width;
    // The path printed is the resolved one, not the one the user typed.
    const std::string picture = OutputPath(args->output);
    host::RenderDocument(*document, picture, options);
    fmt::print("{}\n", picture);
  });
});

}  // namespace
}  // namespace velmora::cli
