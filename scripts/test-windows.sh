#!/usr/bin/env bash
# Cross-builds the Windows plug-in DLLs, 32-bit (build-win32/) and 64-bit (build-win64/),
# checks their exports and the DLLs they import, runs the host check against each under
# Wine and compares their audio with the Linux build's in build/ (which scripts/test.sh
# has made by then; run alone, this script builds what it needs of it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/install-windows-deps.sh

linux_plugin=build/plugin/Quorbell.so
linux_host=build/host/quorbell-host-check
# The lock and the render-load clock are the system's own in these builds.
kernel32_functions=(InitializeCriticalSection EnterCriticalSection TryEnterCriticalSection LeaveCriticalSection
  DeleteCriticalSection QueryPerformanceCounter QueryPerformanceFrequency)

# Wine without a display, without its .NET and HTML installers, without debug output.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

fail() { echo "windows check failed: $*" >&2; exit 1; }

# Only KERNEL32 and the C runtime that comes with Windows: the compiler's runtimes are linked in.
check_imports() {
  local dll=$1 objdump=$2 table dlls name
  table=$("$objdump" -p "$dll")
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table" | tr '[:upper:]' '[:lower:]' | sort -u | tr '\n' ' ')
  [ "$dlls" = "kernel32.dll msvcrt.dll " ] || fail "$dll imports $dlls(only KERNEL32 and msvcrt expected)"
  for name in "${kernel32_functions[@]}"; do
    grep -qE "[[:space:]]$name\$" <<<"$table" || fail "$dll does not import $name"
  done
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target quorbell_plugin quorbell-host-check >/dev/null
linux_audio=build/host/host-check-linux.raw
"$linux_host" "$linux_plugin" "$linux_audio" >/dev/null

# Four checks per DLL: exports, imports, the host check under Wine, the audio comparison.
passed=0
for bits in 32 64; do
  if [ "$bits" = 32 ]; then toolchain=mingw-i686; target=i686-w64-mingw32; winearch=win32
  else toolchain=mingw-x86_64; target=x86_64-w64-mingw32; winearch=win64; fi
  dir=build-win$bits
  # Warnings fail these builds: the DLLs must build without any.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$toolchain.cmake -DQUORBELL_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target quorbell_plugin quorbell-host-check
  dll=$dir/plugin/Quorbell.dll
  cmake -DMODULE="$dll" -DOBJDUMP="$target-objdump" -P plugin/tests/check_exports.cmake
  check_imports "$dll" "$target-objdump"
  passed=$((passed + 2))

  export WINEARCH=$winearch WINEPREFIX=$PWD/$dir/wine-prefix
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 wine wineboot --init >/dev/null 2>&1 || fail "wineboot could not make the $winearch prefix"
  fi
  audio=$dir/host-check-audio.raw
  timeout 120 wine "$dir/host/quorbell-host-check.exe" "$dll" "$audio" \
    || fail "the host check failed on the $bits-bit DLL under Wine"
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  echo "$bits-bit DLL: $(stat -c %s "$dll") bytes; compared with the Linux build:"
  "$linux_host" --compare "$linux_audio" "$audio" || fail "the $bits-bit DLL plays other audio than the Linux build"
  passed=$((passed + 2))
done
unset WINEARCH WINEPREFIX
echo "windows: $passed passed, 0 failed"
