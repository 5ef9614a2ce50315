# Sourced by run.sh and render_bench.sh (after setting `top`): where the generated worlds go,
# Coin3D's reader, a world generated once, and peak RSS in MB.
#   PEL_BENCH_DIR  where generated worlds go (default /tmp/pelbench; never inside the repo)
#   COIN_READ      Coin3D's reader program for the side-by-side figures (default /tmp/peers/coin_read)
dir=${PEL_BENCH_DIR:-/tmp/pelbench}
coin=${COIN_READ:-/tmp/peers/coin_read}
mkdir -p "$dir"

gen() { # file, generator arguments...
  local f=$1; shift
  [ -s "$dir/$f" ] || python3 "$top/bench/gen_worlds.py" "$@" -o "$dir/$f"
}

# Each line with its peak_rss_MB=<kilobytes> word (as /usr/bin/time's %M gives it) in MB.
rss_in_mb() {
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^peak_rss_MB=/) { split($i, a, "="); $i = sprintf("peak_rss_MB=%.1f", a[2] / 1024) } print }'
}
