#!/usr/bin/env bash
# Builds and tests everything: the Linux Release build, a Linux build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows build, whose
# test program runs under Wine; then the fuzz targets and the ThreadSanitizer
# run (VELQOR_SKIP_ROBUSTNESS=1 leaves them out). Every build treats warnings
# as errors. Where the system commits memory strictly the sanitizers cannot
# start, and their build and runs are skipped with that reason. Exits non-zero
# on any failure.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/tools/setup.sh"

jobs="$(nproc)"
build="${VELQOR_BUILD_DIR:-$top/build}"
export WINEDEBUG=-all
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
run_build() {
  local name="$1"; shift
  echo "=== $name: configure and build"
  cmake -S "$top" -B "$build/$name" -G Ninja -DVELQOR_WERROR=ON "$@" > "$build/$name.configure.log" 2>&1 ||
    { cat "$build/$name.configure.log"; return 1; }
  ninja -C "$build/$name" -j "$jobs" || return 1
  echo "=== $name: tests"
  (cd "$build/$name" && ctest -j "$jobs" --output-on-failure --timeout 1500) 2>&1 | tee "$build/$name.ctest.log" ||
    return 1
}

# The sanitizers reserve terabytes of shadow memory without committing it,
# which a system that commits memory strictly refuses: there they cannot
# start at all.
sanitizers_skipped=""
if [ "$(cat /proc/sys/vm/overcommit_memory 2>/dev/null)" = 2 ]; then
  sanitizers_skipped="the system commits memory strictly (vm.overcommit_memory=2), where the sanitizers cannot reserve their shadow memory"
fi
builds=(linux-release)

mkdir -p "$build"
rm -f "$build"/*.ctest.log
run_build linux-release -DCMAKE_BUILD_TYPE=Release || status=1
if [ -n "$sanitizers_skipped" ]; then
  echo "=== linux-sanitize: skipped: $sanitizers_skipped"
else
  builds+=(linux-sanitize)
  run_build linux-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELQOR_SANITIZE=ON || status=1
fi
if [ -z "$(ls -A "${WINEPREFIX:-$HOME/.wine}" 2>/dev/null)" ]; then
  echo "=== preparing the Wine prefix"
  wineboot --init > /dev/null 2>&1 || true
fi
builds+=(windows)
run_build windows -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" || status=1

# Fuzzing of every parser and a ThreadSanitizer conversion (clang builds).
if [ "${VELQOR_SKIP_ROBUSTNESS:-0}" != 1 ]; then
  if [ -n "$sanitizers_skipped" ]; then
    echo "=== robustness: fuzzing and ThreadSanitizer skipped: $sanitizers_skipped"
  else
    echo "=== robustness: fuzzing and ThreadSanitizer"
    bash "$top/tools/run_robustness.sh" || status=1
  fi
fi

# One closing count over the builds' ctest runs.
passed=0
failed=0
for name in "${builds[@]}"; do
  line="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$build/$name.ctest.log" 2>/dev/null | tail -n 1)"
  [ -n "$line" ] || { failed=$((failed + 1)); continue; }
  total="$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')"
  bad="$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/')"
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done

if [ "$status" -ne 0 ]; then
  echo "Some builds or tests FAILED."
else
  echo "All builds and tests passed."
fi
echo "$passed passed, $failed failed"
exit "$status"
