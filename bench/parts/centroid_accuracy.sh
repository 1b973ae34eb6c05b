#!/usr/bin/env bash
# The centroider against synthetic profile peaks of known apex (Gaussian, tailed
# time-of-flight, orbitrap; S/N 10 to 1000) and against an independent peak picker's
# centroids of the bundled real profile spectrum, with the default position (the
# top's centroid) and with the fitted apex. No timing: accuracy only, so it needs
# none of the large benchmark run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build/release}" && pwd)"
data="$here/../../shared/data"
for option in "" --fit-apex; do
  "$build/bin/bench_centroid_accuracy" $option "$data/ms1_profile_spectra.mzML" "$data/ms1_profile_spectra.openms_picked.mzML"
  echo
done
