#!/usr/bin/env bash
# Build driver: ./pel.sh demo | test | asan | fuzz [SECONDS] | bench | deps
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
jobs=${PEL_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Debian packages the build needs; installed when missing (needs root and apt-get).
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev zlib1g-dev libpng-dev libjpeg-dev python3)

deps() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "pel.sh: installing missing packages: ${missing[*]}" >&2
  if [ "$(id -u)" -ne 0 ]; then
    echo "pel.sh: run as root, or: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

build_main() {
  deps
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEL_WERROR=ON
  cmake --build build -j "$jobs"
}

case "${1:-}" in
  deps) deps ;;
  build) build_main ;;
  demo)
    build_main
    mkdir -p out
    ./build/bin/pelvrml convert examples/house.wrl out/house.wrl
    ./build/bin/pelvrml render examples/house.wrl out/house.png --size 800x600
    ./build/bin/pelvrml render out/house.wrl out/house_converted.png --size 800x600
    echo "pel.sh: examples/house.wrl converted to out/house.wrl; the original drawn into out/house.png, the converted file into out/house_converted.png"
    ;;
  test)
    build_main
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  asan)
    deps
    configure build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DPEL_SANITIZE=ON -DPEL_BENCH=OFF -DPEL_WERROR=ON
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    ;;
  fuzz)
    secs=${2:-60}
    deps
    configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DPEL_FUZZ=ON -DPEL_TESTS=OFF -DPEL_BENCH=OFF
    cmake --build build-fuzz -j "$jobs" --target fuzzers
    for f in build-fuzz/bin/fuzz_*; do
      [ -x "$f" ] || continue
      name=$(basename "$f")
      work=build-fuzz/corpus-$name; mkdir -p "$work"
      echo "== $name for ${secs}s"
      dict=(); [ -f fuzz/vrml97.dict ] && dict=(-dict=fuzz/vrml97.dict)
      "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 "${dict[@]}" "$work" tests/fixtures
    done
    ;;
  bench)
    build_main
    ./bench/run.sh
    ;;
  *)
    echo "usage: ./pel.sh demo | test | asan | fuzz [SECONDS] | bench | deps" >&2
    exit 2
    ;;
esac
