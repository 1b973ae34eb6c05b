#!/usr/bin/env bash
# A study of 24 runs (copies of the bundled data-dependent run, each a little later
# than the one before): 24 single `velmora play`s one after another, against
# `velmora batch --jobs 1` and `--jobs 2` and the Snakemake workflow with --cores 2,
# each from a fresh home; the overhead of each per run (bench/README.md).
#   bench/parts/study.sh build/release
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-build/release}" && pwd)"
velmora="$build/bin/velmora"
template="$source_dir/examples/losshunter_batch.session"
export VELMORA_PLUGIN_PATH="${VELMORA_PLUGIN_PATH:-$build/plugins}"
work="$build/bench_study"
runs_dir="$work/runs"
count=24

mkdir -p "$runs_dir"
if [ "$(ls "$runs_dir" | wc -l)" -ne "$count" ]; then
  rm -rf "$runs_dir" && mkdir -p "$runs_dir"
  python3 - "$source_dir/../shared/data/qexactive_dda_metabolomics.mzML" "$runs_dir" "$count" <<'PY'
import re, sys
source, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(source, encoding="utf-8").read()
body = text[text.index("<mzML"):text.index("</mzML>") + 7]  # without the index, whose offsets would not hold
pattern = re.compile(r'(name="scan start time" value=")([0-9.eE+-]+)(")')
for k in range(count):
    shift = 0.005 * k  # minutes: every copy aligns with the others
    shifted = pattern.sub(lambda m: m.group(1) + "%.7f" % (float(m.group(2)) + shift) + m.group(3), body)
    with open(f"{folder}/run{k + 1:02d}.mzML", "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="utf-8"?>\n' + shifted + "\n")
PY
fi
runs=("$runs_dir"/run*.mzML)

fresh() {  # a clean home and output folder for one measurement
  rm -rf "$work/home" "$work/out" "$work/engine"
  mkdir -p "$work/home" "$work/engine"
  export VELMORA_HOME="$work/home"
}
seconds() {  # wall seconds of a command
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.2f}')"
}

fresh
serial=$(seconds bash -c 'for run in "$@"; do "'"$velmora"'" play "'"$template"'" -o "'"$work"'/out/$(basename "$run" .mzML)" --set "RUN=$run" || exit 1; done' _ "${runs[@]}")
fresh
jobs1=$(seconds "$velmora" batch "$template" "${runs[@]}" -o "$work/out" --jobs 1)
fresh
jobs2=$(seconds "$velmora" batch "$template" "${runs[@]}" -o "$work/out" --jobs 2)
rows=$(($(wc -l < "$work/out/study.tsv") - 1))
gather=$(seconds "$velmora" study "$work/out")
fresh
python3 - "$work/engine/study.yaml" "$template" "$work/out" "$velmora" "${runs[@]}" <<'PY'
import json, sys
path, template, out, velmora, *runs = sys.argv[1:]
json.dump({"template": template, "runs": runs, "out": out, "velmora": velmora}, open(path, "w"))
PY
engine=$(seconds snakemake -s "$source_dir/workflows/study/Snakefile" --configfile "$work/engine/study.yaml" \
  --directory "$work/engine" --cores 2 --quiet)

echo "study of $count runs ($rows rows in study.tsv), load average $(cut -d' ' -f1-3 /proc/loadavg) after"
python3 - "$count" "$serial" "$jobs1" "$jobs2" "$engine" "$gather" <<'PY'
import sys
n = int(sys.argv[1]); serial, jobs1, jobs2, engine, gather = map(float, sys.argv[2:])
print("| how | wall s | s per run | overhead per run against the single plays |")
print("|---|---|---|---|")
print(f"| 24 x velmora play, one after another | {serial:.2f} | {serial / n:.3f} | (reference) |")
for label, wall, cores in (("velmora batch --jobs 1", jobs1, 1), ("velmora batch --jobs 2", jobs2, 2),
                           ("snakemake --cores 2", engine, 2)):
    # Against the single plays spread over the same number of processes.
    print(f"| {label} | {wall:.2f} | {wall / n:.3f} | {(wall - serial / cores) / n * 1000:+.0f} ms |")
print(f"| velmora study alone (gathering {n} run folders) | {gather:.2f} | {gather / n:.3f} | |")
PY
