#!/usr/bin/env bash
# TopIonTracer over a 1-minute region of the 1 GB run
# beside one fast XIC sweep of the same masses, in one run: the target is within 1.5x
# of the sweep.
set -euo pipefail
source "$(dirname "$0")/../common.sh" "$@"
measure "TopIonTracer, 1-minute region" "$build/bin/bench_topiontracer" "$run" --from 10 --to 11 --tolerance 0.0001 --threshold 10
# The run repeats the 106 survey spectra of the real run in time-shifted blocks, so it
# holds few distinct base peaks; a tolerance of 0.0001 keeps the most apart. Ten
# minutes (about 640 survey spectra) give every distinct one.
measure "TopIonTracer, 10-minute region" "$build/bin/bench_topiontracer" "$run" --from 10 --to 20 --tolerance 0.0001 --threshold 10
