#!/usr/bin/env bash
# Whole-process time and peak RSS of `pelvrml render` (640x480) on generated worlds, beside
# Coin3D's coin_read of the same file in the same run. Coin3D draws only through OpenGL, which
# these machines do not have headless: its read and triangle count is the nearest figure.
#   bench/render_bench.sh [BUILD_DIR]   (PEL_BENCH_DIR, COIN_READ as in bench_common.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$top/build}/bin
source "$top/bench/bench_common.sh"
gen boxes-20k-coincident.wrl boxes --count 20000 --spacing 0
gen boxes-2k-row.wrl boxes --count 2000 --spacing 0.01
gen nodes-50k.wrl nodes --transforms 50000
gen mesh-1m.wrl mesh --triangles 1000000
picture=$(mktemp --suffix=.png)
trap 'rm -f "$picture"' EXIT
for w in boxes-20k-coincident.wrl boxes-2k-row.wrl nodes-50k.wrl mesh-1m.wrl; do
  /usr/bin/time -f "render $w wall_s=%e peak_rss_MB=%M" "$bin/pelvrml" render "$dir/$w" "$picture" \
    2>&1 >/dev/null | grep '^render ' | rss_in_mb
  if [ -x "$coin" ]; then
    /usr/bin/time -f "coin_read $w wall_s=%e peak_rss_MB=%M" "$coin" "$dir/$w" 2>&1 >/dev/null |
      grep '^coin_read ' | rss_in_mb
  fi
done
