#!/usr/bin/env bash
# Unpacking a .vdat of 10 samples (the benchmark run cut into ten, about 1 GB of
# mzML imported) into one file per sample with SampleSplitter's Unpack, played as a
# user would (`velmora play`, one ExtractVdatFileEx per sample), beside copying the
# whole file with cp. Target: unpack under 3 times cp. UNPACK_SPECTRA sets the
# spectra per sample (default 12,500: a tenth of the benchmark run).
set -euo pipefail
source "$(dirname "$0")/../common.sh" "$@"
per_sample="${UNPACK_SPECTRA:-12500}"
tenth="$work/bench_${per_sample}.mzML"
many="$work/ten_samples_${per_sample}.vdat"
if [ ! -s "$tenth" ]; then
  /usr/bin/python3 "$tools/make_bench_mzml.py" "$shared/data/qexactive_dda_metabolomics.mzML" "$tenth" --spectra "$per_sample"
fi
if [ ! -s "$many" ]; then
  "$build/bin/velmora" import "$tenth" "$tenth" "$tenth" "$tenth" "$tenth" "$tenth" "$tenth" "$tenth" "$tenth" "$tenth" \
    -o "$many" > /dev/null 2>&1
fi
ls -l "$many" | awk '{print "ten-sample .vdat bytes=" $5}'

# A private home whose project holds the file; the unpacked files go beside it.
home="$work/unpack_home"
rm -rf "$home" "$work/copy.vdat"
mkdir -p "$home/Projects/Default/Data"
ln -s "$many" "$home/Projects/Default/Data/ten.vdat"
cat > "$home/unpack.session" <<'SESSION'
run SampleSplitter
form "Sample Splitter"
  choose sstMain Unpack
  set txtUnpackFileName X
  click cmdUnpackExtrack
answer "Unpack Completed" OK
form "Sample Splitter"
  menu mnuExit
SESSION

# Every copy below reaches the disk before it counts as done (the .vdat writer syncs
# each committed sample), so cp is timed with its sync too.
cat "$many" > /dev/null
/usr/bin/time -f "cp + sync wall_s=%e cpu_s=%U+%S" sh -c 'cp "$1" "$2" && sync "$2"' sh "$many" "$work/copy.vdat" 2>&1 | tail -1
cat "$many" > /dev/null
VELMORA_HOME="$home" VELMORA_PLUGIN_PATH="$build/plugins" /usr/bin/time \
  -f "SampleSplitter unpack (10 samples) wall_s=%e cpu_s=%U+%S peak_rss_mb=%M(kB)" \
  "$build/bin/velmora" play "$home/unpack.session" -o "$home/out" 2>&1 | tail -1
ls "$home/Projects/Default/Data" | grep -c '^X(' | awk '{print "unpacked files=" $1}'
rm -rf "$home" "$work/copy.vdat"
