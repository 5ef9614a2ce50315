#!/usr/bin/env bash
# The Debian package made from this build, unpacked with dpkg -x into a scratch root (nothing is
# installed on the machine), runs from there: pelvrml finds its libraries (in their private
# folder, none in the system library folder) and its module through relative paths, checks and
# converts the example world the package ships, and the converted world reads back. The same
# holds for a tree that cmake --install put under a prefix and that was moved after. The
# package says its licence in a machine-readable copyright file, and lintian (when installed)
# finds nothing that the README's packaging section does not explain.
#   package_test.sh BUILD_DIR VERSION PLUGIN_DIR PRIVATE_LIB_DIR SOURCE_DIR
set -euo pipefail
build=$1 version=$2 plugin_dir=$3 private_dir=$4 source=$5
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
  local private
  private=$(realpath "$1/$private_dir")
  for binary in bin/pelvrml:"libPelSG.so libPelDoc.so libPelRender.so" \
                "$plugin_dir/libPelInteropVRML.so":"libPelSG.so libPelDoc.so"; do
    for lib in ${binary#*:}; do
      taken=$(run ldd "$1/${binary%%:*}" | sed -n "s/^[[:space:]]*$lib => \([^ ]*\) .*/\1/p")
      [ -n "$taken" ] && [ "$(realpath "$taken")" = "$private/$lib" ] ||
        fail "${binary%%:*} takes $lib from '$taken', not from $private"
    done
  done
  # Nothing of ours in the system library folders, where the host's own libraries are (but the
  # parser kit's own library for other programs, which a full cmake --install puts there).
  local shared
  shared=$(find "$1/lib" -maxdepth 2 -type f -name '*.so*' -not -name 'libvrml97.so.*')
  [ -z "$shared" ] || fail "libraries in the system library folder: $shared"
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(echo "$scratch"/out/pelinteropvrml_*.deb)
[ -f "$deb" ] || fail "cpack made no pelinteropvrml .deb"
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

# The manual page and the changelog, compressed, with every placeholder filled in.
page=$(gzip -dc "$usr/share/man/man1/pelvrml.1.gz") || fail "no manual page"
[[ $page == ".TH PELVRML 1 "*"pelvrml $version"* ]] || fail "manual page head: ${page%%$'\n'*}"
[[ $page != *@*@* ]] || fail "manual page keeps a placeholder"
[[ $page == *"PREFIX/$plugin_dir/libPelInteropVRML.so"* ]] || fail "manual page names another plug-in folder"
# The bash completion, where bash-completion looks for pelvrml's, runs from there.
completion=$usr/share/bash-completion/completions/pelvrml
[ -f "$completion" ] || fail "no bash completion"
out=$(bash --norc --noprofile -c 'source "$1" && COMP_WORDS=(pelvrml ch) && COMP_CWORD=1 && { _pelvrml; echo "${COMPREPLY[*]}"; }' _ "$completion") ||
  fail "the bash completion does not run"
[ "$out" = check ] || fail "the bash completion offered: $out"
log=$(gzip -dc "$usr/share/doc/pelinteropvrml/changelog.gz") || fail "no changelog"
[[ $log == "pelinteropvrml ($version) "* ]] || fail "changelog head: ${log%%$'\n'*}"
# No maintainer scripts and no trigger: there is nothing to tell ldconfig.
dpkg-deb -e "$deb" "$scratch/control"
for f in triggers postinst postrm preinst prerm; do
  [ ! -e "$scratch/control/$f" ] || fail "the package has a $f control file"
done

# The copyright file in Debian's machine-readable format, its terms the words of LICENSE.
copyright=$usr/share/doc/pelinteropvrml/copyright
[ -f "$copyright" ] || fail "no copyright file"
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright file head: $(head -1 "$copyright")"
grep -qx 'Files: \*' "$copyright" || fail "copyright file covers no files"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$copyright" ||
  fail "copyright file names other holders than LICENSE"
[ "$(grep -c '^License: Expat$' "$copyright")" = 2 ] || fail "copyright file names no Expat licence and its terms"
# The stand-alone licence paragraph: after the last 'License: Expat', indented, " ." for a blank line.
terms=$(tail -n +"$(($(grep -n '^License: Expat$' "$copyright" | tail -1 | cut -d: -f1) + 1))" "$copyright" |
  sed 's/^ //; s/^\.$//')
[ "$terms" = "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] || fail "copyright terms differ from LICENSE"

# The parser kit's packages: the shared library, made known to ldconfig by a trigger, and what
# others build against it with, which a consumer outside the build tree builds with; the
# module's package holds none of it.
kit_runtime=$(echo "$scratch"/out/libvrml97-1_*.deb) kit_dev=$(echo "$scratch"/out/libvrml97-dev_*.deb)
[ -f "$kit_runtime" ] && [ -f "$kit_dev" ] || fail "cpack made no libvrml97-1 and libvrml97-dev packages"
! dpkg-deb -c "$deb" | grep -q vrml97 || fail "pelinteropvrml holds parts of the kit: $(dpkg-deb -c "$deb" | grep vrml97)"
[[ $(dpkg-deb -f "$kit_dev" Depends) == *"libvrml97-1 (= $version)"* ]] || fail "libvrml97-dev depends on: $(dpkg-deb -f "$kit_dev" Depends)"
dpkg-deb -e "$kit_runtime" "$scratch/kit_control"
grep -qx 'activate-noawait ldconfig' "$scratch/kit_control/triggers" || fail "libvrml97-1 has no ldconfig trigger"
grep -q "^libvrml97 1 libvrml97-1 " "$scratch/kit_control/shlibs" || fail "libvrml97-1's shlibs: $(cat "$scratch/kit_control/shlibs")"
for k in "$kit_runtime" "$kit_dev"; do dpkg -x "$k" "$scratch/kit"; done
kit_libdir=$(cd "$scratch/kit/usr" && dirname "$(find . -name libvrml97.so.1)" | sed 's|^\./||')
bash "$source/tests/vrml97/library_test.sh" --prefix "$scratch/kit/usr" "$source/tests/fixtures/vrml97/consumer" \
  "$kit_libdir" "${CXX:-c++}" || fail "a consumer does not build against the kit's packages"

# lintian: no error or warning, and every other finding explained in the README's packaging
# section (the README names each tag).
if command -v lintian >/dev/null; then
  findings=$(lintian --tag-display-limit 0 --display-info --pedantic "$deb" "$kit_runtime" "$kit_dev" 2>/dev/null || true)
  if grep -qE '^[EW]: ' <<<"$findings"; then fail "lintian: $(grep -E '^[EW]: ' <<<"$findings")"; fi
  section=$(sed -n '/^### Licence and lintian/,/^## /p' "$source/README.md")
  for tag in $(sed -n 's/^[IPX]: [^ ]* \([a-z0-9-]*\).*/\1/p' <<<"$findings" | sort -u); do
    [[ $section == *"\`$tag"* ]] || fail "lintian finding not explained in the README: $tag"
  done
fi

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
mv "$scratch/prefix" "$scratch/moved"
check_versions "$scratch/moved"
