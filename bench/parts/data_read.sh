#!/usr/bin/env bash
# Reading the 1 GB benchmark run: velmora (1 and 2 threads), the decode floor and
# pymzML side by side in one run; then import into .vdat and reading it back.
# Wall time and peak memory of each come from /usr/bin/time.
set -euo pipefail
source "$(dirname "$0")/../common.sh" "$@"
measure "velmora 1 thread" "$build/bin/bench_read_data" "$run" --threads 1
measure "velmora 2 threads" "$build/bin/bench_read_data" "$run" --threads 2
measure "decode floor" "$build/bin/decode_floor" "$run"
measure "pymzML" /usr/bin/python3 "$tools/read_pymzml.py" "$run"
rm -f "$work/bench.vdat"
measure "velmora import" "$build/bin/bench_read_data" "$run" --threads 2 --import "$work/bench.vdat"
measure "velmora read .vdat" "$build/bin/bench_read_data" "$work/bench.vdat" --threads 2
