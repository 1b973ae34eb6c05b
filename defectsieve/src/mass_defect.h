#pragma once
// The mass-defect rule of DefectSieve, free of any host object.
//
// The mass defect of an ion is the distance between its m/z and its nominal (whole)
// mass. Ions derived from one parent keep nearly its defect, or, over a wider mass
// range, nearly its defect per dalton of nominal mass (the defect grows with the
// number of hydrogen atoms, which grows with the mass). A target is one of the two:
//   fixed    every ion is expected at N + d                 (d in Da)
//   dynamic  every ion is expected at N + N x d             (d in Da per Da)
// where N is the ion's nominal mass.

#include <string>

namespace velmora::defectsieve {

struct DefectTarget {
  double defect = 0.0;  // Da (fixed) or Da per Da of nominal mass (dynamic)
  bool dynamic = false;
};

// The nominal mass the target gives an ion at `mz`: the whole number N whose
// expected mass lies nearest to mz (halves go to the even neighbour). For targets
// whose defect (or N x d) stays below half a dalton this is the whole number nearest
// to mz itself. Above that (phospholipids near m/z 800 carry about +0.6 Da, large
// drugs more) rounding mz would hand the ion the next whole number and no ion, not
// even the parent, could come within a few mDa of its target. The whole number is
// held as a double, so no m/z or target overflows it (a dynamic target of -1 Da per
// Da gives none at all, and nothing matches).
double NominalMassFor(double mz, const DefectTarget& target);

// N + d, or N + N x d.
double ExpectedMass(double nominalMass, const DefectTarget& target);

// |mz - expected| <= tolerance (Da). A difference equal to the tolerance passes; the
// comparison allows a nanodalton for the rounding of the subtraction, so that a peak
// typed exactly tolerance away from its target is not lost to the last binary digit.
bool MatchesTarget(double mz, const DefectTarget& target, double tolerance);

// The title of a filtered trace (the system's own wording):
// "DefectSieveed: " SOURCE "Mass Defect: " D " mDa" TAB "Tolerance: " T " mDa"
// [TAB "Start Mass: " S " m/z"] [TAB "Stop Mass: " E " m/z"]
// [TAB "Resolution Factor: " R] [TAB "Dynamic Mass Defect Calculation Used"]
// `massDefect` is as the caller passed it (mDa, or mDa per Da), `tolerance` in Da;
// start and stop of -1 (the whole spectrum) and a resolution factor of 0 are left out.
std::string ResultTitle(const std::string& sourceTitle, double massDefect, double tolerance, double startMass,
                        double stopMass, double resolutionFactor, bool dynamic);

}  // namespace velmora::defectsieve
