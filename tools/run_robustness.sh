#!/usr/bin/env bash
# Robustness checks beyond the test suite, built with clang:
#  1. the libFuzzer targets of fuzz/ (AddressSanitizer and UBSan), each run for
#     VELQOR_FUZZ_SECONDS (default 50: with its start and corpus merges a
#     target then takes about a minute) from its committed seed corpus, after
#     every kept crash input of fuzz/regressions/ has been replayed;
#  2. a ThreadSanitizer build of the converter (LLVM's OpenMP runtime with its
#     Archer tool, so that the OpenMP runtime's own synchronisation is seen)
#     converting a small generated acquisition on several threads.
# Exits non-zero on any crash, leak, sanitizer report or failed run.
# VELQOR_ROBUSTNESS_PARTS="fuzz" or "tsan" runs one of the two only.
# Installs what it needs through tools/setup.sh.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELQOR_BUILD_DIR:-$top/build}"
seconds="${VELQOR_FUZZ_SECONDS:-50}"
jobs="${VELQOR_JOBS:-$(nproc)}"
threads="${VELQOR_TSAN_THREADS:-4}"
# Which checks to run: "fuzz", "tsan" or both.
parts="${VELQOR_ROBUSTNESS_PARTS:-fuzz tsan}"
llvm_lib=/usr/lib/llvm-14/lib

bash "$top/tools/setup.sh"

status=0
mkdir -p "$build"

configure() {
  local name="$1"; shift
  echo "=== $name: configure and build"
  cmake -S "$top" -B "$build/$name" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELQOR_BUILD_TESTS=OFF -DVELQOR_WERROR=ON "$@" > "$build/$name.configure.log" 2>&1 ||
    { cat "$build/$name.configure.log"; return 1; }
  ninja -C "$build/$name" -j "$jobs"
}

# ---- 1. Fuzzing ------------------------------------------------------------
run_fuzz_target() {
  local target="$1"
  local program="$build/fuzz/fuzz/$target"
  local seeds="$top/fuzz/corpus/${target%_fuzz}"
  local corpus="$build/fuzz-corpus/$target"
  local artifacts="$build/fuzz-artifacts/$target"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  local regressions="$top/fuzz/regressions/${target%_fuzz}"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "--- $target: replaying $(ls "$regressions" | wc -l) kept crash inputs"
    (cd "$artifacts" && "$program" -close_fd_mask=3 -rss_limit_mb=1024 -malloc_limit_mb=512 "$regressions"/* \
      < /dev/null > "$artifacts/regressions.log" 2>&1) || { tail -n 60 "$artifacts/regressions.log"; return 1; }
  fi
  echo "--- $target: fuzzing for $seconds s"
  # Every target runs in its artifact folder, where the conversion target
  # writes its output files.
  # Fork mode lets a child that asks for more memory than the limit (a header
  # declaring a huge but valid sinogram) end without counting as a finding;
  # crashes, leaks, sanitizer reports and hangs still stop the run.
  # The fork mode ends with the exit code of the last child it looked at, so
  # a last child that ran out of memory (71), which -ignore_ooms lets pass,
  # must not count either; crashes end the run at once with their own code.
  local fuzz_status=0
  (cd "$artifacts" && "$program" -fork=1 -ignore_ooms=1 -ignore_timeouts=0 -ignore_crashes=0 \
      -max_total_time="$seconds" -timeout=25 -rss_limit_mb=1024 -malloc_limit_mb=512 -close_fd_mask=3 \
      -artifact_prefix="$artifacts/" "$corpus" "$seeds" < /dev/null > "$artifacts/fuzz.log" 2>&1) || fuzz_status=$?
  if [ "$fuzz_status" -ne 0 ] && [ "$fuzz_status" -ne 71 ]; then
    tail -n 80 "$artifacts/fuzz.log"
    return 1
  fi
  if ls "$artifacts" | grep -qE '^(crash|leak|timeout|slow-unit)-'; then
    tail -n 80 "$artifacts/fuzz.log"
    return 1
  fi
  grep -E '^#[0-9]+: cov' "$artifacts/fuzz.log" | tail -n 1 || true
  # The last fuzz process ends past its exit handlers: remove its scratch folder.
  local folder
  for folder in "${TMPDIR:-/tmp}"/velqor_fuzz_*; do
    [ -d "$folder" ] && ! kill -0 "${folder##*_}" 2>/dev/null && rm -rf "$folder"
  done
  return 0
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
if [[ " $parts " != *" fuzz "* ]]; then
  echo "=== fuzz: skipped"
elif configure fuzz -DVELQOR_FUZZ=ON; then
  for source in "$top"/fuzz/*_fuzz.cc; do
    target="$(basename "$source" .cc)"
    run_fuzz_target "$target" || { echo "FAILED: $target"; status=1; }
  done
else
  status=1
fi

# ---- 2. ThreadSanitizer ----------------------------------------------------
# A small mCT acquisition written by our generator (built in the same tree):
# prompts, randoms, scatter, normalization and a 32 x 32 x 16 mu-map.
make_acquisition() {
  local folder="$1"
  "$build/tsan/tools/velqor_make_acquisition" --out "$folder" --sinograms 16 --views 48 --elements 100 \
    --mumap 32 32 16 20 --seed 5 > /dev/null
}

run_converter() {
  local folder="$1" root="$2" nb="$3"
  (cd "$folder" && "$build/tsan/velqor_converter" -o "$root" -p prompts.s.hdr -r randoms.s.hdr -s scatter.s.hdr \
     -n norm.n.hdr -a umap.v.hdr -T "$nb" -S 5 -v 1 < /dev/null > "$root.out" 2> "$root.err")
}

if [[ " $parts " != *" tsan "* ]]; then
  echo "=== tsan: skipped"
elif configure tsan -DVELQOR_TSAN=ON; then
  work="$build/tsan-run"
  rm -rf "$work"
  make_acquisition "$work"
  # The OpenMP runtime itself is not instrumented: its internals are left to Archer.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-ignore_noninstrumented_modules=1 halt_on_error=1 exitcode=66 history_size=7 second_deadlock_stack=1}"
  # Archer tells ThreadSanitizer about the OpenMP runtime's barriers and tasks.
  export OMP_TOOL_LIBRARIES="$llvm_lib/libarcher.so"
  export ARCHER_OPTIONS="${ARCHER_OPTIONS:-verbose=1}"
  echo "=== tsan: conversion on $threads threads"
  tsan_ok=1
  run_converter "$work" threads "$threads" || tsan_ok=0
  if grep -q "ThreadSanitizer" "$work/threads.err"; then tsan_ok=0; fi
  if ! grep -q "Archer detected OpenMP application with TSan" "$work/threads.err" "$work/threads.out"; then
    echo "Archer was not loaded: the OpenMP runtime's synchronisation would not be seen"
    tsan_ok=0
  fi
  echo "=== tsan: writes failing on $threads threads at once (part files on a full device)"
  # The failed writes are found while writing or when the part files are closed.
  mkdir -p "$work/full"
  for ((t = 0; t < threads; t++)); do ln -sfn /dev/full "$work/full/full_th$t"; done
  full_status=0
  run_converter "$work" full "$threads" || full_status=$?
  if [ "$full_status" -ne 1 ] || grep -q "ThreadSanitizer" "$work/full.err" ||
     ! grep -q "Failed to write" "$work/full.err"; then
    echo "The failing conversion ended with status $full_status:"
    tail -n 40 "$work/full.err"
    tsan_ok=0
  fi
  echo "=== tsan: the same conversion on 1 thread gives the same data file"
  run_converter "$work" single 1 || tsan_ok=0
  cmp "$work/threads/threads.vdf" "$work/single/single.vdf" || tsan_ok=0
  if [ "$tsan_ok" -ne 1 ]; then
    echo "FAILED: ThreadSanitizer run"
    tail -n 80 "$work/threads.err"
    status=1
  fi
else
  status=1
fi

if [ "$status" -ne 0 ]; then
  echo "Robustness checks FAILED."
else
  echo "All robustness checks passed."
fi
exit "$status"
