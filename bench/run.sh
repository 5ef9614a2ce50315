#!/usr/bin/env bash
# Runs the benchmarks over generated worlds; see bench/README.md.
#   PEL_BENCH_DIR, COIN_READ  as in bench_common.sh
#   PEL_BENCH_BIG  1 to add the 5M-triangle world (about 400 MB of text)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${PEL_BIN:-$top/build/bin}
source "$top/bench/bench_common.sh"

# ---- parser kit ----
gen mesh-1m.wrl mesh --triangles 1000000
gen mesh-1m.wrl.gz mesh --triangles 1000000 --gzip
gen nodes-50k.wrl nodes --transforms 50000
worlds=(mesh-1m.wrl mesh-1m.wrl.gz nodes-50k.wrl)
if [ "${PEL_BENCH_BIG:-0}" = 1 ]; then
  gen mesh-5m.wrl mesh --triangles 5000000
  worlds+=(mesh-5m.wrl)
fi

echo "== parser kit: one load per process, best of 3 (peak RSS of that process)"
for w in "${worlds[@]}"; do
  best=""
  for _ in 1 2 3; do
    line=$("$bin/parse_bench" --once "$dir/$w")
    ms=$(sed 's/.*parse_ms=\([0-9.]*\).*/\1/' <<<"$line")
    if [ -z "$best" ] || awk "BEGIN{exit !($ms < ${best%% *})}"; then best="$ms $line"; fi
  done
  echo "${best#* }"
  if [ -x "$coin" ]; then
    /usr/bin/time -f "coin peak_rss_MB=%M" "$coin" "$dir/$w" 2>&1 | tr '\n' ' ' | rss_in_mb
  fi
done

echo "== parser kit: Google Benchmark (MB/s of text, triangles/s, 1M DEFs)"
"$bin/parse_bench" --benchmark_min_time=1 "${worlds[@]/#/$dir/}"

# ---- importer ----
echo "== import: loadModelWRL beside the parse alone (best of 3, peak RSS)"
PEL_BENCH_DIR="$dir" "$top/bench/import_bench.sh" "$(dirname "$bin")"

# ---- exporter ----
echo "== export: the writers and writeModelWRL on 1,000,000 triangles, MergeVertices on 3M vertices"
"$bin/export_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

# ---- renderer ----
echo "== render: pelvrml render 640x480, whole process, beside Coin3D's read of the same world"
PEL_BENCH_DIR="$dir" COIN_READ="$coin" "$top/bench/render_bench.sh" "$(dirname "$bin")"
