#!/usr/bin/env bash
# The Debian package made from this build, unpacked with dpkg -x into a scratch root (nothing is
# installed on the machine), runs from there: pelvrml finds its libraries and its module through
# relative paths, checks and converts the example world the package ships, and the converted
# world reads back. The same holds for a tree that cmake --install put under a prefix and that
# was moved after.
#   package_test.sh BUILD_DIR VERSION PLUGIN_DIR
set -euo pipefail
build=$1 version=$2 plugin_dir=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pel-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }
# Nothing from the build tree may help: no library path, no module named by hand.
run() { env -u LD_LIBRARY_PATH -u PELVRML_MODULE "$@"; }

# pelvrml --version names the module it found: the one in ROOT's plug-in folder.
check_versions() { # root (holding bin/pelvrml)
  local out
  out=$(run "$1/bin/pelvrml" --version) || fail "$1/bin/pelvrml --version failed"
  [ "$out" = "pelvrml $version
module $version ($1/$plugin_dir/libPelInteropVRML.so)" ] || fail "pelvrml --version said: $out"
  out=$(run ldd "$1/bin/pelvrml")
  for lib in libPelSG.so libPelDoc.so libPelRender.so; do
    [[ $out == *"$lib => $1/"* ]] || fail "$lib is not taken from $1: $out"
  done
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(echo "$scratch"/out/*.deb)
[ -f "$deb" ] || fail "cpack made no .deb"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libisal libpng libjpeg; do
  [[ $depends == *"$lib"* ]] || fail "Depends names no $lib package: $depends"
done

dpkg -x "$deb" "$scratch/root"
usr=$scratch/root/usr
check_versions "$usr"
examples=$usr/share/doc/pelinteropvrml/examples
out=$(run "$usr/bin/pelvrml" check "$examples/house.wrl") || fail "check failed: $out"
[[ $out == "$examples/house.wrl: ok, "* ]] || fail "check said: $out"
mkdir "$scratch/converted"
run "$usr/bin/pelvrml" convert "$examples/house.wrl" "$scratch/converted/house.wrl" \
  >"$scratch/convert.log" 2>&1 || { cat "$scratch/convert.log" >&2; fail "convert failed"; }
[ -s "$scratch/converted/Textures/tiles.jpg" ] || fail "convert wrote no Textures/tiles.jpg"
out=$(run "$usr/bin/pelvrml" check "$scratch/converted/house.wrl") || fail "the converted world: $out"

# The manual page and the changelog, compressed, with every placeholder filled in; the ldconfig
# trigger in the control files.
page=$(gzip -dc "$usr/share/man/man1/pelvrml.1.gz") || fail "no manual page"
[[ $page == ".TH PELVRML 1 "*"pelvrml $version"* ]] || fail "manual page head: ${page%%$'\n'*}"
[[ $page != *@*@* ]] || fail "manual page keeps a placeholder"
[[ $page == *"PREFIX/$plugin_dir/libPelInteropVRML.so"* ]] || fail "manual page names another plug-in folder"
log=$(gzip -dc "$usr/share/doc/pelinteropvrml/changelog.gz") || fail "no changelog"
[[ $log == "pelinteropvrml ($version) "* ]] || fail "changelog head: ${log%%$'\n'*}"
dpkg-deb -e "$deb" "$scratch/control"
grep -qx 'activate-noawait ldconfig' "$scratch/control/triggers" || fail "no ldconfig trigger"

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
mv "$scratch/prefix" "$scratch/moved"
check_versions "$scratch/moved"
