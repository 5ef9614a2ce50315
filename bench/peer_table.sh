#!/usr/bin/env bash
# pelvrml beside Coin3D's reader, whole processes, in one run: wall time and peak RSS, median
# of three runs each, with the ratios. See bench/README.md.
#   bench/peer_table.sh [BUILD_DIR]      (default build/)
#   PEL_BENCH_DIR     where the generated worlds go (default /tmp/pelbench; never the repo)
#   PEL_BENCH_RUNS    runs per figure (default 3)
#   PEL_BENCH_SMALL   1 to leave out the 5M-triangle world (about 400 MB of text)
#   PEL_BENCH_ONE     0 to leave out the figures with PEL_THREADS=1
#   PEL_BENCH_TABLES  which tables: "read convert" (default), "read" or "convert"
#   PEL_PEERS_DIR     the peers' sources and generator (default ../shared/peers beside the repo)
#   COIN_DIR          where Coin3D's programs are, built there when missing (default /tmp/peers)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bin=$build/bin
dir=${PEL_BENCH_DIR:-/tmp/pelbench}
runs=${PEL_BENCH_RUNS:-3}
peers=${PEL_PEERS_DIR:-$top/../shared/peers}
coin_dir=${COIN_DIR:-/tmp/peers}
mkdir -p "$dir"
# What the runs write goes to a folder of this run's own, so that runs sharing the worlds do
# not write over one another's files.
scratch=$(mktemp -d "$dir/.run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for tool in pelvrml import_bench; do
  [ -x "$bin/$tool" ] || { echo "peer_table.sh: $bin/$tool missing; build first" >&2; exit 1; }
done
[ -f "$peers/gen_big_wrl.py" ] || { echo "peer_table.sh: no $peers/gen_big_wrl.py" >&2; exit 1; }

# ---- the peer: built from its source when missing, left out when that fails ----
coin_ok=1
for tool in coin_read coin_write; do
  [ -x "$coin_dir/$tool" ] && continue
  mkdir -p "$coin_dir"
  if ! g++ -O2 -std=c++17 "$peers/$tool.cpp" -o "$coin_dir/$tool" -lCoin 2>/dev/null; then
    echo "peer_table.sh: cannot build $tool (Debian's libcoin-dev missing?): Coin3D left out" >&2
    coin_ok=0
  fi
done

# ---- the worlds ----
world() { # name, generator arguments...
  local f=$dir/$1; shift
  [ -s "$f" ] || python3 "$peers/gen_big_wrl.py" "$@" -o "$f" 2>/dev/null
}
world big_1m.wrl --tris 1000000
world big_1m.wrl.gz --tris 1000000 --gzip
world scene_50k.wrl --flavour scene --transforms 50000
worlds=(big_1m.wrl big_1m.wrl.gz scene_50k.wrl)
if [ "${PEL_BENCH_SMALL:-0}" != 1 ]; then
  world big_5m.wrl --tris 5000000
  worlds+=(big_5m.wrl)
fi
tables=${PEL_BENCH_TABLES:-read convert}
if [[ $tables == *convert* ]]; then
  world scene_10k.wrl --flavour scene --transforms 10000
  # One 5,000-triangle mesh DEF'd once and used 999 times (our own generator).
  [ -s "$dir/instances_1k.wrl" ] ||
    python3 "$top/bench/gen_worlds.py" instances -o "$dir/instances_1k.wrl" 2>/dev/null
fi

# ---- measuring ----
# One run of a command: "seconds peak_bytes" (wall time of the whole process, its peak RSS).
# Output goes to files in $dir, so that the terminal costs nothing; a failure stops the table.
once() {
  local t0 t1 kb
  t0=$EPOCHREALTIME
  if ! /usr/bin/time -f %M -o "$scratch/rss" "$@" >"$scratch/out" 2>"$scratch/err"; then
    echo "peer_table.sh: failed: $*" >&2
    tail -3 "$scratch/err" >&2
    exit 1
  fi
  t1=$EPOCHREALTIME
  kb=$(tail -1 "$scratch/rss")
  awk -v a="$t0" -v b="$t1" -v k="$kb" 'BEGIN { printf "%.4f %d\n", b - a, k * 1024 }'
}
# The median of $runs runs, each of time and peak taken apart.
median() {
  local i res t m
  res=$(for ((i = 0; i < runs; i++)); do once "$@"; done)
  t=$(cut -d' ' -f1 <<<"$res" | sort -g | sed -n "$(((runs + 1) / 2))p")
  m=$(cut -d' ' -f2 <<<"$res" | sort -g | sed -n "$(((runs + 1) / 2))p")
  echo "$t $m"
}
ours() { median env "$@"; }
one() { median env PEL_THREADS=1 "$@"; }

# Text size: a gzip world counts by its inflated text (the plain world beside it).
size_of() {
  local f=$dir/$1
  [[ $f == *.gz && -s ${f%.gz} ]] && f=${f%.gz}
  stat -L -c %s "$f"
}
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
cell() { awk -v t="${1% *}" -v b="${1#* }" 'BEGIN { printf "%.3f s, %.1f MB", t, b / 1e6 }'; }
ratio() { awk -v a="${1% *}" -v b="${2% *}" 'BEGIN { printf "%.3f", a / b }'; }
peak_ratio() { awk -v a="${1#* }" -v f="$2" 'BEGIN { printf "%.2f", a / f }'; }
# A written file's size in MB and as a multiple of the world's: size_and_times OUT_BYTES WORLD_BYTES.
size_and_times() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f MB (%.2f)", a / 1e6, a / b }'; }

threads1=${PEL_BENCH_ONE:-1}
header="| job | world | ours | peak/file | Coin3D | ratio |"
rule="|---|---|---|---|---|---|"
if [ "$threads1" = 1 ]; then
  header+=" ours, PEL_THREADS=1 | ratio |"
  rule+="---|---|"
fi
# A row: job label, world, peer result ("" when none), then our command. Our median is kept in
# mine_of["job|world"] for the lines after the table.
declare -A mine_of coin_read_of coin_write_of
row() {
  local job=$1 w=$2 peer=$3; shift 3
  local size mine line
  size=$(size_of "$w")
  mine=$(ours "$@")
  mine_of["$job|$w"]=$mine
  line="| $job | $w ($(mb "$size") MB) | $(cell "$mine") | $(peak_ratio "$mine" "$size") |"
  if [ -n "$peer" ]; then
    line+=" $(cell "$peer") | $(ratio "$mine" "$peer") |"
  else
    line+=" - | - |"
  fi
  if [ "$threads1" = 1 ]; then
    local single
    single=$(one "$@")
    line+=" $(cell "$single") |"
    if [ -n "$peer" ]; then line+=" $(ratio "$single" "$peer") |"; else line+=" - |"; fi
  fi
  echo "$line"
}

# ---- reading: check, import and the module alone beside coin_read; convert of the 1M world ----
read_table() {
  echo "pelvrml beside Coin3D: whole processes, median of $runs, MB = 10^6 bytes, PEL_THREADS=${PEL_THREADS:-unset}"
  echo "$header"
  echo "$rule"

  for w in "${worlds[@]}"; do
    coin_read_of[$w]=""
    coin_write_of[$w]=""
    if [ "$coin_ok" = 1 ]; then
      coin_read_of[$w]=$(median "$coin_dir/coin_read" "$dir/$w")
      case $w in
        big_1m.wrl) coin_write_of[$w]=$(median "$coin_dir/coin_write" "$dir/$w" "$scratch/coin_out.wrl") ;;
      esac
    fi
  done

  for w in "${worlds[@]}"; do
    case $w in big_1m.wrl) row "pelvrml check" "$w" "${coin_read_of[$w]}" "$bin/pelvrml" check "$dir/$w" ;; esac
  done
  for w in "${worlds[@]}"; do
    row "pelvrml import" "$w" "${coin_read_of[$w]}" "$bin/pelvrml" import "$dir/$w"
    row "module alone (import_bench)" "$w" "${coin_read_of[$w]}" "$bin/import_bench" import "$dir/$w" 1
  done
  row "pelvrml convert" big_1m.wrl "${coin_write_of[big_1m.wrl]}" \
    "$bin/pelvrml" convert "$dir/big_1m.wrl" "$scratch/converted.wrl"

  # gzip against plain, ours and the peer's, from the rows above.
  plain=${mine_of["pelvrml import|big_1m.wrl"]}
  packed=${mine_of["pelvrml import|big_1m.wrl.gz"]}
  echo
  echo "gzip over plain, pelvrml import of the 1M world: $(ratio "$packed" "$plain")" \
    "($(cell "$packed") against $(cell "$plain"))"
  if [ "$coin_ok" = 1 ]; then
    echo "gzip over plain, Coin3D: $(ratio "${coin_read_of[big_1m.wrl.gz]}" "${coin_read_of[big_1m.wrl]}")"
  fi
  echo "Coin3D: coin_read (read + triangles) for check and import, coin_write (read + write) for convert."
}

# ---- convert: pelvrml convert beside Coin3D's coin_write (read + write), output sizes ----
convert_table() {
  local cw=(big_1m.wrl scene_10k.wrl scene_50k.wrl instances_1k.wrl)
  [ "${PEL_BENCH_SMALL:-0}" != 1 ] && cw=(big_1m.wrl big_5m.wrl scene_10k.wrl scene_50k.wrl instances_1k.wrl)
  echo "convert beside Coin3D's writer: whole processes, median of $runs, MB = 10^6 bytes, PEL_THREADS=${PEL_THREADS:-unset}"
  echo "| world | ours | our output (x world) | Coin3D | its output (x world) | time ratio |"
  echo "|---|---|---|---|---|---|"
  local w size mine peer out peer_out line
  for w in "${cw[@]}"; do
    size=$(size_of "$w")
    mine=$(median "$bin/pelvrml" convert "$dir/$w" "$scratch/converted.wrl")
    out=$(stat -L -c %s "$scratch/converted.wrl")
    line="| $w ($(mb "$size") MB) | $(cell "$mine") | $(size_and_times "$out" "$size") |"
    if [ "$coin_ok" = 1 ]; then
      peer=$(median "$coin_dir/coin_write" "$dir/$w" "$scratch/coin_out.wrl")
      peer_out=$(stat -L -c %s "$scratch/coin_out.wrl")
      line+=" $(cell "$peer") | $(size_and_times "$peer_out" "$size") | $(ratio "$mine" "$peer") |"
    else
      line+=" - | - | - |"
    fi
    echo "$line"
  done
}

if [[ $tables == *read* ]]; then read_table; fi
if [[ $tables == *read* && $tables == *convert* ]]; then echo; fi
if [[ $tables == *convert* ]]; then convert_table; fi
