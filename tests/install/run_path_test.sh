#!/usr/bin/env bash
# The run path that the project's install function gives a shared library, for
# each list of runtime folders: in the build tree exactly those folders, and
# none at all when the list is empty (an empty run path element would be read
# as the working directory of the host); once installed $ORIGIN, and again none
# when the list is empty. A small library of its own stands in for the
# project's, so that every case costs a configure and one compile.
#
# usage: run_path_test.sh CMAKE GENERATOR C_COMPILER SOURCE_DIR
set -euo pipefail
cmake=$1 generator=$2 cc=$3 source=$4

fail() { echo "FAIL: $*" >&2; exit 1; }

# The run path entries (RUNPATH or RPATH) of a library, each in brackets, or
# "none": an entry holding an empty text shows as "[]".
run_path() {
  local entries
  entries=$(readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\(\[.*\]\)$/\2/p')
  echo "${entries:-none}"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# runtime folders (a CMake list) | build tree's run path | installed run path
cases=(
  '|none|none'
  '/nonexistent/one|[/nonexistent/one/]|[$ORIGIN]'
  '/nonexistent/one;/nonexistent/two|[/nonexistent/one:/nonexistent/two/]|[$ORIGIN]'
)
for i in "${!cases[@]}"; do
  IFS='|' read -r dirs built installed <<<"${cases[$i]}"
  build=$work/build-$i
  "$cmake" -S "$source/tests/install/run_path" -B "$build" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
    -DLUMO_SOURCE_DIR="$source" "-DLUMO_RUNTIME_DIRS=$dirs" >"$work/log" 2>&1 \
    || { cat "$work/log" >&2; fail "configuring with runtime folders '$dirs' failed"; }
  "$cmake" --build "$build" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "building with '$dirs' failed"; }
  "$cmake" --install "$build" --prefix "$build/installed" >"$work/log" 2>&1 \
    || { cat "$work/log" >&2; fail "installing with '$dirs' failed"; }
  [ "$(run_path "$build/librun_path_check.so")" = "$built" ] \
    || fail "with runtime folders '$dirs' the build tree's run path is '$(run_path "$build/librun_path_check.so")', not '$built'"
  [ "$(run_path "$build/installed/lib/librun_path_check.so")" = "$installed" ] \
    || fail "with runtime folders '$dirs' the installed run path is '$(run_path "$build/installed/lib/librun_path_check.so")', not '$installed'"
done
echo "run paths as given, none without runtime folders"
