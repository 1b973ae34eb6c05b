#include "mass_defect.h"

#include <cmath>

#include "velmora/framework/numbers.h"

namespace velmora::defectsieve {

double NominalMassFor(double mz, const DefectTarget& target) {
  // The ion's nominal mass as the target sees it: solve mz = N + d (or N (1 + d)) for
  // N and take the nearest whole number.
  const double n = target.dynamic ? mz / (1.0 + target.defect) : mz - target.defect;
  return std::nearbyint(n);  // the default rounding mode: halves to even
}

double ExpectedMass(double nominalMass, const DefectTarget& target) {
  return target.dynamic ? nominalMass + nominalMass * target.defect : nominalMass + target.defect;
}

bool MatchesTarget(double mz, const DefectTarget& target, double tolerance) {
  constexpr double kRoundingSlack = 1e-9;  // Da
  return std::fabs(mz - ExpectedMass(NominalMassFor(mz, target), target)) <= tolerance + kRoundingSlack;
}

std::string ResultTitle(const std::string& sourceTitle, double massDefect, double tolerance, double startMass,
                        double stopMass, double resolutionFactor, bool dynamic) {
  std::string title = "DefectSieveed: " + sourceTitle;
  title += "Mass Defect: " + Format(massDefect, "0.00000") + " mDa";
  title += "\tTolerance: " + Format(tolerance * 1000.0, "0.00") + " mDa";
  if (startMass != -1.0) title += "\tStart Mass: " + Format(startMass, "0.00") + " m/z";
  if (stopMass != -1.0) title += "\tStop Mass: " + Format(stopMass, "0.00") + " m/z";
  if (resolutionFactor != 0.0) title += "\tResolution Factor: " + Format(resolutionFactor, "0.00");
  if (dynamic) title += "\tDynamic Mass Defect Calculation Used";
  return title;
}

}  // namespace velmora::defectsieve
