#!/usr/bin/env bash
# Reading the 1 GB benchmark run with two builds, side by side: the reads of
# parts/data_read.sh and the fast XIC sweeps of parts/xic.sh, each command run by the
# old build and then the new one, three rounds, so that both see the same load.
# Wall time and peak memory of every run come from /usr/bin/time. Run it on a quiet
# machine (no builds beside it); compare ratios within one run only.
#
#   bench/parts/read_ab.sh OLD_BUILD NEW_BUILD [ROUNDS]
#
# Each build sweeps its own import of the run into .vdat (made once, by that build's
# `velmora import`), so a change of the stored layout is measured as it would be used.
# The run and the XIC targets are made once, under NEW_BUILD/bench_data.
set -euo pipefail
if [ $# -lt 2 ]; then
  # bench/run passes one build: there is nothing to compare it with.
  echo "usage: $0 OLD_BUILD NEW_BUILD [ROUNDS] (skipped: needs two builds)"
  exit 0
fi
old="$(cd "$1" && pwd)"
source "$(dirname "$0")/../common.sh" "$2"
rounds="${3:-3}"
if [ ! -s "$work/targets.txt" ]; then
  /usr/bin/python3 "$tools/make_targets.py" "$run" "$work/targets" 1000
fi
for side in old new; do
  dir="$old"; [ "$side" = new ] && dir="$build"
  if [ ! -s "$work/bench.$side.vdat" ]; then
    rm -f "$work/bench.$side.vdat"
    "$dir/bin/velmora" import "$run" -o "$work/bench.$side.vdat" > /dev/null
  fi
done

# One command with both builds, old first, `rounds` times.
ab() {  # label command-with-BIN-and-SIDE...
  local label="$1"; shift
  for ((r = 1; r <= rounds; r++)); do
    for side in old new; do
      local dir="$old"; [ "$side" = new ] && dir="$build"
      local args=()
      for a in "$@"; do
        a="${a//@BIN@/$dir/bin}"
        args+=("${a//@SIDE@/$side}")
      done
      measure "$label [$side, round $r]" "${args[@]}"
    done
  done
}

ab "read, 1 thread" @BIN@/bench_read_data "$run" --threads 1
ab "read, 2 threads" @BIN@/bench_read_data "$run" --threads 2
ab "decode floor" @BIN@/decode_floor "$run"
ab "fast XIC (mzML)" @BIN@/bench_xic "$run" "$work/targets.txt" --tol 0.005 --out "$work/ab_@SIDE@_mzml"
ab "fast XIC (.vdat)" @BIN@/bench_xic "$work/bench.@SIDE@.vdat" "$work/targets.txt" --tol 0.005 --out "$work/ab_@SIDE@_vdat"
# Both builds' matrices hold the same values.
for kind in mzml vdat; do
  if cmp -s "$work/ab_old_$kind.xic.npy" "$work/ab_new_$kind.xic.npy"; then
    echo "XIC matrices ($kind): old and new identical"
  else
    echo "XIC matrices ($kind): old and new DIFFER"
  fi
done
