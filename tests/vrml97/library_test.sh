#!/usr/bin/env bash
# The parser kit as others install it: its two components (the shared library; the header, the
# static library, the CMake package and the pkg-config file) installed from this build into a
# scratch prefix and moved from there, or the tree its two Debian packages unpacked into, then a
# small consumer outside the build tree built against it with CMake (shared and static) and with
# pkg-config; each reads the same world.
#   library_test.sh BUILD_DIR FIXTURE_DIR LIBDIR CXX
#   library_test.sh --prefix PREFIX FIXTURE_DIR LIBDIR CXX
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vrml97-library-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "library_test: $*" >&2; exit 1; }
run() { env -u LD_LIBRARY_PATH "$@"; }

if [ "$1" = --prefix ]; then
  prefix=$2
  shift 2
  fixture=$1 libdir_rel=$2 cxx=$3
else
  build=$1 fixture=$2 libdir_rel=$3 cxx=$4
  for component in vrml97 vrml97-dev; do
    cmake --install "$build" --prefix "$scratch/usr" --component "$component" >/dev/null ||
      fail "cmake --install of $component failed"
  done
  mv "$scratch/usr" "$scratch/moved"  # nothing may name the prefix it was installed to
  prefix=$scratch/moved
fi
libdir=$prefix/$libdir_rel

# What the two components hold, and nothing else.
want="include/vrml97/vrml97.h
$libdir_rel/cmake/vrml97/vrml97Config.cmake
$libdir_rel/cmake/vrml97/vrml97ConfigVersion.cmake
$libdir_rel/cmake/vrml97/vrml97Targets-*.cmake
$libdir_rel/cmake/vrml97/vrml97Targets.cmake
$libdir_rel/libvrml97.a
$libdir_rel/libvrml97.so
$libdir_rel/libvrml97.so.1
$libdir_rel/libvrml97.so.1.*
$libdir_rel/pkgconfig/vrml97.pc"
got=$(cd "$prefix" && find . \( -type f -o -type l \) -not -path './share/doc/*' | sed 's|^\./||' | sort)
while IFS= read -r pattern; do
  # shellcheck disable=SC2053
  grep -qx -- "$(printf '%s' "$pattern" | sed 's/[.]/[.]/g; s/[*]/.*/g')" <<<"$got" || fail "not installed: $pattern (got: $got)"
done <<<"$want"
[ "$(wc -l <<<"$got")" -eq "$(wc -l <<<"$want")" ] || fail "installed more than the kit: $got"
soname=$(objdump -p "$libdir/libvrml97.so.1" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libvrml97.so.1 ] || fail "SONAME is '$soname'"
# The shared library shows the kit's API and nothing of its insides.
if nm -DC --defined-only "$libdir/libvrml97.so.1" | grep -v ' vrml97::\(SceneGraph\|Node\|TakenFloats\)::\| vrml97::\(memory_size_text\|localFileNames\|confinedPath\)\| VRML97_1$' | grep .; then
  fail "libvrml97.so shows more than the kit's API"
fi

expected=$(cat "$fixture/expected.txt")
check_output() { # what program
  local out
  out=$(cd "$fixture" && run "${@:2}" world.wrl) || fail "$1 failed"
  [ "$out" = "$expected" ] || fail "$1 printed: $out"
}

# With CMake: find_package(vrml97 CONFIG), the shared and the static library.
cmake -S "$fixture" -B "$scratch/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/cmake.log" 2>&1 || { cat "$scratch/cmake.log" >&2; fail "configure failed"; }
cmake --build "$scratch/cmake" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log" >&2; fail "CMake build failed"; }
check_output "vrml97::vrml97" "$scratch/cmake/consumer"
check_output "vrml97::vrml97_static" "$scratch/cmake/consumer_static"
readelf -d "$scratch/cmake/consumer" | grep -q 'NEEDED.*libvrml97.so.1' || fail "consumer does not use libvrml97.so.1"
! readelf -d "$scratch/cmake/consumer_static" | grep -q 'libvrml97' || fail "consumer_static needs libvrml97.so"

# With pkg-config.
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs vrml97) || fail "pkg-config knows no vrml97"
[ "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion vrml97)" = 1.0.0 ] || fail "pkg-config version"
# shellcheck disable=SC2086
"$cxx" -std=c++20 "$fixture/consumer.cpp" $flags -o "$scratch/pc_consumer" 2>"$scratch/pc.log" ||
  { cat "$scratch/pc.log" >&2; fail "pkg-config build failed"; }
check_output "pkg-config" env LD_LIBRARY_PATH="$libdir" "$scratch/pc_consumer"
