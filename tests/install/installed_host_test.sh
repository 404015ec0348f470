#!/usr/bin/env bash
# The installed folder works on its own, wherever it is put:
#   1. `cmake --install` into a temporary folder, then move the folder elsewhere;
#   2. it holds the header and shared libraries only, the library under its
#      versioned name liblumo_factor.so.<ABI> (its SONAME) with the link name
#      liblumo_factor.so beside it; each library's run path is $ORIGIN or
#      nothing, and every library it needs resolves either inside it or on the
#      system, never in the build tree or the Python environment;
#   3. the build tree's library has the same SONAME, and no run path element
#      of it is empty or relative (the loader would read such an element
#      against the working directory of whatever host loads it);
#   4. examples/c_host.c, built with the system C compiler against the moved
#      folder and run with an environment that names neither the build tree nor
#      the Python environment, prints the expected factor values and error.
#
# usage: installed_host_test.sh CMAKE BUILD_DIR C_COMPILER SOURCE_DIR PYTHON_ENV ABI_VERSION [SANITIZERS]
# With SANITIZERS (a sanitized build), the host is built with the same
# sanitizers: the installed library finds their runtime in the process, and the
# example's own memory use is checked too (leaks included).
set -euo pipefail
cmake=$1 build=$2 cc=$3 source=$4 venv=$5 abi=$6 sanitize=${7:-}

fail() { echo "FAIL: $*" >&2; exit 1; }

# The elements of a library's run path (RUNPATH or RPATH), one a line; an empty
# element gives an empty line.
run_path() {
  readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p' | tr ':' '\n'
}
soname() {
  readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Resolved, so that the paths the tools print compare equal.
build=$(realpath "$build")
venv=$(realpath "$venv")

# The build tree's library: loaded by its link name, it carries the versioned
# SONAME, and every run path element is an absolute folder or one relative to
# the library itself.
[ "$(soname "$build/liblumo_factor.so")" = "liblumo_factor.so.$abi" ] \
  || fail "the build tree's library has the SONAME '$(soname "$build/liblumo_factor.so")'"
[ -n "$(run_path "$build/liblumo_factor.so")" ] || fail "the build tree's library has no run path"
while IFS= read -r entry; do
  case "$entry" in
    /* | '$ORIGIN' | '$ORIGIN/'*) ;;
    *) fail "the build tree's library has the run path entry '$entry'" ;;
  esac
done < <(run_path "$build/liblumo_factor.so")

"$cmake" --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
dir=$work/moved
[ ! -e "$work/installed" ] || fail "the installed folder is still in place after the move"

# Contents: the header and shared libraries, nothing else (no test tools, no benchmarks).
[ -f "$dir/include/lumo_factor.h" ] || fail "include/lumo_factor.h is missing"
[ -f "$dir/lib/liblumo_factor.so.$abi" ] && [ ! -L "$dir/lib/liblumo_factor.so.$abi" ] \
  || fail "lib/liblumo_factor.so.$abi is missing"
[ "$(readlink "$dir/lib/liblumo_factor.so")" = "liblumo_factor.so.$abi" ] \
  || fail "lib/liblumo_factor.so is not the link name of liblumo_factor.so.$abi"
[ "$(soname "$dir/lib/liblumo_factor.so.$abi")" = "liblumo_factor.so.$abi" ] \
  || fail "the installed library has the SONAME '$(soname "$dir/lib/liblumo_factor.so.$abi")'"
while IFS= read -r file; do
  case "$file" in
    include/lumo_factor.h | lib/lib*.so | lib/lib*.so.*) ;;
    *) fail "unexpected file in the installed folder: $file" ;;
  esac
done < <(cd "$dir" && find . -mindepth 1 \( -type f -o -type l \) | sed 's|^\./||' | sort)

# The environment of everything that runs from here on: no path into the
# build tree or the Python environment, no LD_LIBRARY_PATH.
clean_env=(env -i PATH=/usr/bin:/bin LANG=C)
if [ -n "$sanitize" ]; then
  # Arrow's buffers come from malloc, so that the sanitizer sees them.
  clean_env+=(ARROW_DEFAULT_MEMORY_POOL=system)
fi

for lib in "$dir"/lib/*.so*; do
  [ -L "$lib" ] && continue
  name=${lib#"$dir"/lib/}
  # Run paths: $ORIGIN or none at all.
  while IFS= read -r entry; do
    [ "$entry" = '$ORIGIN' ] || fail "$name has the run path entry '$entry'"
  done < <(run_path "$lib")
  # Every needed library resolves, none into the build tree or the Python environment.
  resolved=$("${clean_env[@]}" ldd "$lib")
  if grep -q 'not found' <<<"$resolved"; then
    fail "$name needs a library that is not found:"$'\n'"$resolved"
  fi
  if grep -qF -e "$build" -e "$venv" <<<"$resolved"; then
    fail "$name resolves a library in the build tree or the Python environment:"$'\n'"$resolved"
  fi
done
[ "$(readelf -d "$dir/lib/liblumo_factor.so" | grep -cE '\((RUNPATH|RPATH)\)')" = 1 ] \
  || fail "liblumo_factor.so has no \$ORIGIN run path"

# Every library that liblumo_factor.so takes from the wheels sits beside it.
libraries=$("${clean_env[@]}" ldd "$dir/lib/liblumo_factor.so")
for wheel_library in libarrow.so libta-lib-; do
  grep -qE "^\s*${wheel_library}\S* => $dir/lib/" <<<"$libraries" \
    || fail "${wheel_library}* is not loaded from the installed folder:"$'\n'"$libraries"
done

# Build the example against the moved folder; the executable finds the
# library through its own run path to that folder.
flags=(-std=c11 -Wall -Wextra -Wpedantic -Werror)
[ -z "$sanitize" ] || flags+=(-fsanitize="$sanitize" -fno-sanitize-recover=all -fno-omit-frame-pointer)
"${clean_env[@]}" "$cc" "${flags[@]}" -I "$dir/include" "$source/examples/c_host.c" \
  -L "$dir/lib" -llumo_factor -Wl,-rpath,"$dir/lib" -o "$work/c_host"

output=$(cd "$work" && "${clean_env[@]}" ./c_host) || fail "c_host failed:"$'\n'"$output"
first_line=$(head -n 1 <<<"$output")
[[ $first_line =~ ^Lumo\.Factor\.Native/[0-9.]+\ \(ABI\ $abi\)$ ]] || fail "unexpected first line: $first_line"
# The returns and 3-row means of the panel in examples/c_host.c, worked out by hand.
if ! diff -u "$source/tests/install/c_host.expected" <(tail -n +2 <<<"$output"); then
  fail "c_host printed other values than expected"
fi
echo "installed folder moved to $dir works"
