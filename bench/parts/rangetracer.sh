#!/usr/bin/env bash
# RangeTracer with 200 ranges (real MS1 targets, m/z +/- 0.005) on the 1 GB run,
# overlaid in one pane, as a user runs it (open the run, load the range file,
# Extract) through the real plug-in, beside the fast XIC sweep of the same windows.
set -euo pipefail
source "$(dirname "$0")/../common.sh" "$@"
if [ ! -s "$work/targets.txt" ]; then
  /usr/bin/python3 "$tools/make_targets.py" "$run" "$work/targets" 1000
fi
# Every fifth of the 1,000 targets: 200 windows over the whole m/z axis.
awk 'NR % 5 == 1' "$work/targets.txt" > "$work/targets200.txt"
{
  printf 'This is the Extracted Ion Chromatograms text file.\r\n(The first three lines are ignored.)\r\n\r\n'
  printf ' Nmb \tStart\tStop\r\n %d \r\n' "$(wc -l < "$work/targets200.txt")"
  awk '{ printf "%d\t%.4f\t%.4f\t\r\n", NR, $1 - 0.005, $1 + 0.005 }' "$work/targets200.txt"
} > "$work/ranges200.txt"
measure "velmora fast XIC sweep, 200 windows (mzML)" "$build/bin/bench_xic" "$run" "$work/targets200.txt" --tol 0.005 --out "$work/sweep200"
measure "RangeTracer, 200 ranges overlaid" "$build/bin/bench_rangetracer" "$run" "$work/ranges200.txt"
# Not part of the comparison: what the host then makes of the 200-trace workspace as
# JSON (the web workspace's page gets it at every wait; `velmora play` writes it).
"$build/bin/bench_rangetracer" "$run" "$work/ranges200.txt" --workspace-json | grep '^workspace_json'
