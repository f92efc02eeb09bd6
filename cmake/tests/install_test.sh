#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere, and checks what
# a user of the library gets there: the names the shared and the static library export
# (exactly the API list), headers that declare nothing else, and a C program built with
# pkg-config against each library that plays a note.
#   install_test.sh BUILD_DIR EXPORTS_FILE CC PKG_CONFIG NM PROGRAM.c
set -euo pipefail
build=$1 exports=$2 cc=$3 pkg_config=$4 nm=$5 program=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
prefix=$work/moved
pc=$(find "$prefix" -name quorbell.pc)
[ -n "$pc" ] || fail "quorbell.pc is not installed"
libdir=$(dirname "$(dirname "$pc")")

sort "$exports" >"$work/expected"
"$nm" -D --defined-only "$libdir/libquorbell.so" | awk 'NF == 3 { print $3 }' | sort >"$work/shared"
"$nm" -g --defined-only "$libdir/libquorbell.a" | awk 'NF == 3 { print $3 }' | sort >"$work/static"
for kind in shared static; do
  diff -u "$work/expected" "$work/$kind" >&2 || fail "the $kind library exports other names than its API"
done

headers=$prefix/include/quorbell
[ -f "$headers/quorbell.h" ] || fail "quorbell.h is not in include/quorbell"
for header in "$headers"/*.h; do
  if [ "$(basename "$header")" != quorbell.h ] && grep -q '^QUORBELL_API' "$header"; then
    fail "$(basename "$header") declares functions the library does not export"
  fi
done

export PKG_CONFIG_PATH=$(dirname "$pc")
read -ra cflags <<<"$("$pkg_config" --cflags quorbell)"
read -ra libs <<<"$("$pkg_config" --libs quorbell)"
read -ra static_libs <<<"$("$pkg_config" --libs --static quorbell)"
[[ "${cflags[*]}" == *"$prefix"* ]] || fail "pkg-config names another prefix: ${cflags[*]}"
"$cc" -std=c11 -Wall -Wextra -Werror -o "$work/shared-program" "$program" "${cflags[@]}" "${libs[@]}"
"$cc" -std=c11 -Wall -Wextra -Werror -o "$work/static-program" "$program" "${cflags[@]}" \
  -Wl,-Bstatic "${static_libs[@]}" -Wl,-Bdynamic
LD_LIBRARY_PATH=$libdir "$work/shared-program" || fail "the program built against the shared library failed"
"$work/static-program" || fail "the program built against the static library failed"
echo "install test: passed"
