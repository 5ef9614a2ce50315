#!/usr/bin/env bash
# Build driver: ./pel.sh demo | test | o3 | tidy | asan | tsan | fuzz [SECONDS] | bench | package | deps
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
jobs=${PEL_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Debian packages the build needs; installed when missing (needs root and apt-get).
packages=(cmake ninja-build g++ clang clang-tidy-14 clang-format-14 libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev zlib1g-dev libisal-dev libpng-dev libjpeg-dev python3)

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

# Each flavour is a preset of CMakePresets.json: build/ (release), build-o3/, build-asan/,
# build-tsan/, build-fuzz/.
configure() { # preset
  cmake --preset "$1" >/dev/null
}

build_main() {
  deps
  configure release
  cmake --build --preset release -j "$jobs"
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
    ctest --preset release -j "$jobs"
    ;;
  o3)
    # A plain Release build (-O3) must pass with warnings as errors too: the optimiser finds
    # (and sometimes imagines) what -O2 does not.
    deps
    configure o3
    cmake --build --preset o3 -j "$jobs"
    ctest --preset o3 -j "$jobs"
    ;;
  tidy)
    # Every source file of ours laid out as .clang-format says, then the checks of .clang-tidy
    # over each, with the release build's compile_commands.json; any finding fails.
    deps
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
    build_main
    run-clang-tidy-14 -p build -j "$jobs" -quiet \
      "^$top/(app|bench|export|fuzz|host|import|module|tests|vrml97)/.*\.cpp\$"
    ;;
  asan)
    deps
    configure asan
    cmake --build --preset asan -j "$jobs"
    ctest --preset asan -j "$jobs"
    ;;
  tsan)
    deps
    configure tsan
    cmake --build --preset tsan -j "$jobs"
    ctest --preset tsan -j "$jobs"
    ;;
  fuzz)
    secs=${2:-60}
    deps
    configure fuzz
    cmake --build --preset fuzz -j "$jobs"
    # Each target's corpus is kept outside the clone, so that what one run (CI's clean clone
    # too) finds is where the next one starts; the fixtures are the seeds. After the run the
    # corpus is merged down to the inputs that add coverage, so it does not grow without end.
    corpora=${PEL_FUZZ_CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pelinteropvrml/fuzz-corpus}
    mkdir -p "$corpora" build-fuzz/artifacts
    for f in build-fuzz/bin/fuzz_*; do
      [ -x "$f" ] && [[ $f != *.dict ]] || continue
      name=$(basename "$f")
      corpus=$corpora/$name
      mkdir -p "$corpus"
      exec {lock}>"$corpus.lock"
      flock "$lock"  # two runs on one machine share the corpus
      echo "== $name for ${secs}s, corpus $corpus ($(find "$corpus" -type f | wc -l) inputs)"
      dict=(); [ -f "$f.dict" ] && dict=(-dict="$f.dict")
      "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 "${dict[@]}" \
        -artifact_prefix="build-fuzz/artifacts/$name-" "$corpus" tests/fixtures
      merged=$(mktemp -d "$corpora/.$name-XXXXXX")
      if ! "$f" -merge=1 -timeout=10 -rss_limit_mb=2048 "$merged" "$corpus" tests/fixtures \
           >"build-fuzz/$name-merge.log" 2>&1; then
        cat "build-fuzz/$name-merge.log" >&2
        rm -rf "$merged"
        exit 1
      fi
      rm -rf "$corpus" && mv "$merged" "$corpus"
      echo "== $name: $(find "$corpus" -type f | wc -l) inputs kept"
      exec {lock}>&-
    done
    ;;
  bench)
    build_main
    ./bench/run.sh
    ;;
  package)
    build_main
    cpack --preset deb
    # The package unpacked into a scratch root and run from there.
    ctest --preset release -R '^Package\.'
    ;;
  *)
    echo "usage: ./pel.sh demo | test | o3 | tidy | asan | tsan | fuzz [SECONDS] | bench | package | deps" >&2
    exit 2
    ;;
esac
