#!/usr/bin/env bash
# Import benchmarks: the whole import (loadModelWRL) beside the parse alone, on generated
# worlds of 1,000,000 triangles and of 50,000 Transforms. Worlds go to /tmp/pelbench.
#   bench/import_bench.sh [BUILD_DIR]   (default build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bench=$build/bin/import_bench
out=${PEL_BENCH_DIR:-/tmp/pelbench}
mkdir -p "$out"

# The parser kit's generator when the repository has it, else the shared one, run in place.
generator=$top/bench/gen_worlds.py
[ -f "$generator" ] || generator=$top/../shared/peers/gen_big_wrl.py
[ -f "$generator" ] || { echo "import_bench.sh: no world generator found" >&2; exit 1; }

world() { # name, generator arguments...
  local file=$out/$1; shift
  [ -s "$file" ] || python3 "$generator" "$@" -o "$file" 2>/dev/null
  echo "$file"
}

if [ "$(basename "$generator")" = gen_worlds.py ]; then
  tris=$(world mesh-1m.wrl mesh --triangles 1000000)
  nodes=$(world nodes-50k.wrl nodes --transforms 50000)
else
  tris=$(world big_1m.wrl --tris 1000000)
  nodes=$(world scene_50k.wrl --flavour scene --transforms 50000)
fi

for file in "$tris" "$nodes"; do
  "$bench" parse "$file" 3
  "$bench" import "$file" 3
done
