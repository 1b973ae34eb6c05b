// DefectSieve's ProcessClass: ProcessActive (the settings dialog, then the active
// graph filtered into a new pane) and defectSieveGraph (the same filter for other
// programs, with explicit parameters and no window of its own).
#include <span>
#include <string>

#include "defect_sieve.h"
#include "display_form.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/plugin.h"
#include "velmora/framework/script_contract.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/ui.h"

namespace velmora::defectsieve {
namespace {

// What cannot be filtered is refused before the dialog opens, so the user does not
// type a target first: another kind of chromatogram than a TIC, a TIC of summed
// experiments, a spectrum without points.
void RefuseUnfilterable(const Ref<GraphWindow>& graph) {
  auto panes = graph->SeriesColl();
  auto data = panes->Item(panes->ActivePaneIndex())->DataObject();
  if (FilterKindOf(data) == FilterKind::Tic) {
    RefuseSummedExperiments(*As<ChromatogramData>(data));
  } else if (data->PointCount() == 0) {
    throw Error(1, "The spectrum holds no points: there is nothing to filter by mass defect.");
  }
}

std::string StoredSetting(const char* key, const char* fallback) {
  return GetAppSetting(kSettingsApp, kSettingsSection, key, fallback);
}

bool OptionalBool(Args args, size_t index, bool fallback) {
  const Variant* value = OptionalArg(args, index);
  return value != nullptr && !value->IsEmpty() ? value->ToBool() : fallback;
}

double OptionalDouble(Args args, size_t index, double fallback) {
  const Variant* value = OptionalArg(args, index);
  return value != nullptr && !value->IsEmpty() ? value->ToDouble() : fallback;
}

}  // namespace

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members() {
    static const Member<ProcessClass> members[] = {
        contract::ProcessActive<ProcessClass>(),
        {"defectSieveGraph", &ProcessClass::CallDefectSieveGraph},
    };
    return members;
  }

  void ProcessActive() override {
    try {
      Ref<GraphWindow> graph;
      try {
        graph = getActiveGraph("MIN");
      } catch (const Error&) {
        // Not a spectrum: a chromatogram is the other kind the filter takes.
      }
      if (!graph) graph = getActiveGraph("TIC");
      RefuseUnfilterable(graph);

      CancelFlag& cancelled = DisplayCancelFlag();
      cancelled.Set();
      DefaultInstance<FrmDisplay>()->Show(kModal);
      if (cancelled.IsSet()) return;

      namespace k = key_name;
      const double nominal_mass = ToDouble(GeneralNumber(ToDouble(StoredSetting(k::kNominalMass, "0"))));
      const double tolerance = ToDouble(StoredSetting(k::kTolerance, "0")) / 1000.0;
      const double stored_defect = ToDouble(StoredSetting(k::kMassDefect, "0"));
      const double start_mass = ToDouble(StoredSetting(k::kStartMass, "-1"));
      const double stop_mass = ToDouble(StoredSetting(k::kStopMass, "-1"));
      const double resolution_factor = ToDouble(StoredSetting(k::kResFactor, "0"));
      const std::string dynamic_text = StoredSetting(k::kUseDynamicCalc, "1");
      const bool dynamic = IsNumeric(dynamic_text) && ToInt32(dynamic_text) == 1;
      // Dynamic: the parent's defect per dalton of its nominal mass (mDa per Da).
      const double mass_defect = dynamic ? CheckedDivide(stored_defect, nominal_mass) : stored_defect;

      auto result = FilterGraph(graph, tolerance, mass_defect, start_mass, stop_mass, resolution_factor, dynamic,
                                1, false);
      showFilteredGraph(result);
    } catch (const Error& e) {
      if (e.IsCancel()) return;
      MsgBox("The following error occured while processing: " + std::to_string(e.number()) + ". " + e.description(),
             mb::kCritical, "DefectSieve");
    }
  }

  // defectSieveGraph(theUnfilteredGraph, theTolerance, theMassDefect, startMass,
  //                  stopMass [, resolutionFactor = 0] [, useDynamicMDCalc = True]
  //                  [, optimization = 1] [, suppressUI = False]) -> GraphWindow
  // Tolerance in Da, mass defect in mDa (mDa per Da when dynamic). Every failure goes
  // back to the caller as it is.
  Ref<GraphWindow> defectSieveGraph(const Ref<GraphWindow>& theUnfilteredGraph, double theTolerance,
                                    double theMassDefect, double startMass, double stopMass,
                                    double resolutionFactor = 0.0, bool useDynamicMDCalc = true,
                                    int16_t optimization = 1, bool suppressUI = false) {
    return FilterGraph(theUnfilteredGraph, theTolerance, theMassDefect, startMass, stopMass, resolutionFactor,
                       useDynamicMDCalc, optimization, suppressUI);
  }

 private:
  static Variant CallDefectSieveGraph(ProcessClass& self, Args args) {
    auto graph = As<GraphWindow>(Arg(args, 0).ToObject());
    const Variant* optimization = OptionalArg(args, 7);
    return Variant(self.defectSieveGraph(
        graph, Arg(args, 1).ToDouble(), Arg(args, 2).ToDouble(), Arg(args, 3).ToDouble(), Arg(args, 4).ToDouble(),
        OptionalDouble(args, 5, 0.0), OptionalBool(args, 6, true),
        optimization != nullptr && !optimization->IsEmpty() ? optimization->ToInt16() : int16_t{1},
        OptionalBool(args, 8, false)));
  }
};

}  // namespace velmora::defectsieve

VELMORA_PLUGIN("DefectSieve", velmora::plugin::DescribeClass<velmora::defectsieve::ProcessClass>("ProcessClass"))
