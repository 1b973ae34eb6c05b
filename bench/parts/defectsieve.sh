#!/usr/bin/env bash
# DefectSieve's filterTIC over the survey chromatogram of the 1 GB run (every survey
# spectrum loaded, peak-picked and filtered) beside one full read of the same file, in
# one run: the target is under 2x the read.
set -euo pipefail
source "$(dirname "$0")/../common.sh" "$@"
measure "velmora read, 1 thread" "$build/bin/bench_read_data" "$run" --threads 1
measure "velmora read, 2 threads" "$build/bin/bench_read_data" "$run" --threads 2
measure "DefectSieve filterTIC" "$build/bin/bench_defectsieve" "$run"
