#!/usr/bin/env bash
# 1,000 XICs (real MS1 targets, m/z +/- 0.005) over every survey spectrum of the 1 GB
# run: velmora's fast XIC sweep from mzML and from .vdat beside the pymzML + numpy
# peer, in one run; then both matrices compared point for point.
set -euo pipefail
source "$(dirname "$0")/../common.sh" "$@"
if [ ! -s "$work/targets.txt" ]; then
  /usr/bin/python3 "$tools/make_targets.py" "$run" "$work/targets" 1000
fi
measure "velmora fast XIC (mzML)" "$build/bin/bench_xic" "$run" "$work/targets.txt" --tol 0.005 --out "$work/velmora"
measure "pymzML + numpy" /usr/bin/python3 "$tools/xic_pymzml.py" "$run" "$work/targets.txt" "$work/pymzml" 0.005
/usr/bin/python3 "$here/compare_xic.py" "$work/velmora.xic.npy" "$work/pymzml.xic.npy"
if [ ! -s "$work/bench.vdat" ]; then
  "$build/bin/velmora" import "$run" -o "$work/bench.vdat"
fi
measure "velmora fast XIC (.vdat)" "$build/bin/bench_xic" "$work/bench.vdat" "$work/targets.txt" --tol 0.005 --out "$work/velmora_vdat"
/usr/bin/python3 "$here/compare_xic.py" "$work/velmora_vdat.xic.npy" "$work/pymzml.xic.npy"
