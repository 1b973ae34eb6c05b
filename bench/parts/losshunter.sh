#!/usr/bin/env bash
# A LossHunter water-loss search over the 1 GB run (search, dependent traces and the
# survey traces of every precursor found) beside one full read of the same file, in
# one run: the target is under 2x the read, peak memory under the file's size.
set -euo pipefail
source "$(dirname "$0")/../common.sh" "$@"
measure "velmora read, 1 thread" "$build/bin/bench_read_data" "$run" --threads 1
measure "velmora read, 2 threads" "$build/bin/bench_read_data" "$run" --threads 2
measure "LossHunter water loss" "$build/bin/bench_losshunter" "$run" --loss 18.005 18.017 --width 0.02 --threshold 3
