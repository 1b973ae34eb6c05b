#!/usr/bin/env bash
# Reading the 1 GB benchmark run: velmora (1 and 2 threads), the decode floor and
# pymzML side by side in one run; then import into .vdat and reading it back.
# Wall time and peak memory of each come from /usr/bin/time.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build/release}" && pwd)"
shared="$here/../../shared"
tools="$shared/tools/bench"
work="$build/bench_data"
mkdir -p "$work"
run="$work/bench.mzML"
if [ ! -s "$run" ]; then
  /usr/bin/python3 "$tools/make_bench_mzml.py" "$shared/data/qexactive_dda_metabolomics.mzML" "$run" --spectra 125000
fi
measure() {  # label command...
  local label="$1"; shift
  cat "$run" > /dev/null  # warm page cache
  /usr/bin/time -f "$label wall_s=%e peak_rss_mb=%M(kB)" "$@" 2>&1 | tail -2
}
measure "velmora 1 thread" "$build/bin/bench_read_data" "$run" --threads 1
measure "velmora 2 threads" "$build/bin/bench_read_data" "$run" --threads 2
measure "decode floor" "$build/bin/decode_floor" "$run"
measure "pymzML" /usr/bin/python3 "$tools/read_pymzml.py" "$run"
rm -f "$work/bench.vdat"
measure "velmora import" "$build/bin/bench_read_data" "$run" --threads 2 --import "$work/bench.vdat"
measure "velmora read .vdat" "$build/bin/bench_read_data" "$work/bench.vdat" --threads 2
