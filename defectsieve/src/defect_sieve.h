#pragma once
// DefectSieve's filtering of host data: one spectrum, or every spectrum behind a TIC.
//
// Masses are m/z, tolerances and defects Da (or Da per Da in dynamic mode) unless
// said otherwise; chromatogram x is minutes. Every failure is a velmora::Error; the
// user's cancel in a progress window is E_ABORT "Cancel".

#include <cstdint>
#include <string>

#include "velmora/framework/host/explore.h"

namespace velmora::defectsieve {

// What to keep. startMass and stopMass of exactly -1 mean the first and the last
// point of each spectrum; both ends are inclusive. A peak whose resolution figure
// (m/z / FWHM, as the host's peak finder gives it) is below resolutionFactor is
// dropped; 0 keeps all.
struct FilterParameters {
  double tolerance = 0.0;  // Da, half-width of the accepted band
  double massDefect = 0.0;  // Da, or Da per Da of nominal mass when dynamic
  double startMass = -1.0;
  double stopMass = -1.0;
  double resolutionFactor = 0.0;
  bool dynamic = true;
};

// The host's active graph, checked for the kind of data the caller needs: "MIN" a
// spectrum, "TIC" a chromatogram. Raises (source "getActiveGraph") 1 "No controls
// active in Velmora!", 2 "Current control is not a graph!", 3 "Current graph is
// empty!", 4 "Current series is empty!", 5 and 6 "Current graph is not the required
// type!".
Ref<GraphWindow> getActiveGraph(const std::string& kind);

// A new spectrum holding, in index order, the raw points of every centroid of
// `spectrum` that passes the filter: the full profile of each passing peak (or the
// centroid itself for centroided data), nothing else. Source, titles and centroid
// flag are the input's. An empty spectrum gives an empty one. Unless suppressUI, a
// progress window follows the centroids.
Ref<MassSpectrum> filterSpectrum(const Ref<MassSpectrum>& spectrum, const FilterParameters& parameters,
                                 bool suppressUI);

// A new chromatogram with the source of `tic`: for the points K = 1, 1 + optimization,
// 1 + 2 x optimization, ... of `tic`, the summed intensity of the filtered spectrum
// of its experiment recorded at that time (0 when the cycle has no spectrum). The
// points skipped by optimization are absent, not interpolated. Raises 1 "TIC cannot
// have mutliple experiments" (source "filterTIC") for a TIC of summed experiments,
// and 5 for an optimization below 1.
Ref<ChromatogramData> filterTIC(const Ref<ChromatogramData>& tic, const FilterParameters& parameters,
                                int16_t optimization, bool suppressUI);

// Raises 1 "TIC cannot have mutliple experiments" (source "filterTIC") for a TIC of
// summed experiments (experiment index -1): no spectrum of one experiment lies behind
// its points. filterTIC checks it, and ProcessActive before the dialog opens.
void RefuseSummedExperiments(ChromatogramData& tic);

// Whether the data of a trace can be filtered, and how: a spectrum, or a TIC (a
// chromatogram the host made as a TIC, or one computed by a script whose title says
// TIC). Raises 13 with a description for any other chromatogram or data (an XIC
// holds one mass range only; recomputing its points as filtered TICs would show
// something else under its title).
enum class FilterKind { Spectrum, Tic };
FilterKind FilterKindOf(const Ref<SpectrumData>& data);

// The whole operation behind defectSieveGraph: filters the active trace of `graph`
// (`massDefect` in mDa, or mDa per Da when dynamic; the rest as FilterParameters but
// with massDefect converted here) and returns a new graph, not shown, whose trace 1
// holds the result under ResultTitle, with the source graph's x-axis title and
// display flag. The source graph is not changed.
Ref<GraphWindow> FilterGraph(const Ref<GraphWindow>& graph, double tolerance, double massDefect, double startMass,
                             double stopMass, double resolutionFactor, bool dynamic, int16_t optimization,
                             bool suppressUI);

// Shows a copy of the result's data in a new pane below the active one (placement
// 2), with the result's title and x-axis title; the new pane becomes the active one.
void showFilteredGraph(const Ref<GraphWindow>& result);

}  // namespace velmora::defectsieve
