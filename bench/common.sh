# Shared by the bench parts (sourced, not run): the build folder, the 1 GB benchmark
# run (built once from the real data-dependent run) and a timer.
#   source "$(dirname "$0")/../common.sh" "$@"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-build/release}" && pwd)"
shared="$here/../../shared"
tools="$shared/tools/bench"
work="$build/bench_data"
mkdir -p "$work"
run="$work/bench.mzML"
if [ ! -s "$run" ]; then
  /usr/bin/python3 "$tools/make_bench_mzml.py" "$shared/data/qexactive_dda_metabolomics.mzML" "$run" --spectra 125000
fi

# Wall time and peak memory of one command, page cache warm.
measure() {  # label command...
  local label="$1"; shift
  cat "$run" > /dev/null
  /usr/bin/time -f "$label wall_s=%e peak_rss_mb=%M(kB)" "$@" 2>&1 | tail -2
}
