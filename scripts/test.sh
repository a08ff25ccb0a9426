#!/usr/bin/env bash
# Builds the tree with the sanitizers and runs every test, then builds the
# Release tree (what users run) and runs every test there, then the threaded
# suites under ThreadSanitizer. This is what CI runs.
#
#   scripts/test.sh            all three runs
#   scripts/test.sh --asan     only the AddressSanitizer+UBSan run
#   scripts/test.sh --release  only the Release run
#   scripts/test.sh --tsan     only the ThreadSanitizer run
set -euo pipefail
cd "$(dirname "$0")/.."

runs=()
for arg in "$@"; do
  case "$arg" in
    --asan) runs+=(asan) ;;
    --release) runs+=(release) ;;
    --tsan) runs+=(tsan) ;;
    *) echo "usage: $0 [--asan] [--release] [--tsan]" >&2; exit 2 ;;
  esac
done
[ ${#runs[@]} -eq 0 ] && runs=(asan release tsan)

need=()
for pkg in build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev \
           libsqlite3-dev libssl-dev pkg-config; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${need[@]}"
fi

jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
root=${KORVANE_TEST_BUILD:-build/test}
# Line tables are enough for sanitizer reports; full debug information makes
# the three trees several times larger on disk.
debuginfo=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
# A warning fails the build in every tree.
werror=(-DKORVANE_WERROR=ON)
# KORVANE_TEST_PRUNE=1 removes each tree once its run has passed, so a clean
# machine never holds more than one of them.
prune() { if [ "${KORVANE_TEST_PRUNE:-0}" = 1 ]; then rm -rf "$1"; fi; }

for run in "${runs[@]}"; do
  case "$run" in
    asan)
      dir="$root"
      cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=ON "${debuginfo[@]}" "${werror[@]}" "${launcher[@]}"
      cmake --build "$dir" -j "$jobs"
      ( export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
        export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
        cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 )
      prune "$dir"
      ;;
    release)
      dir="$root-release"
      cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON "${werror[@]}" "${launcher[@]}"
      cmake --build "$dir" -j "$jobs"
      ( cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 )
      prune "$dir"
      ;;
    tsan)
      dir="$root-tsan"
      cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_TSAN=ON "${debuginfo[@]}" "${werror[@]}" "${launcher[@]}"
      cmake --build "$dir" -j "$jobs"
      # The threaded suites carry the ctest label "threaded" (set where each
      # test folder declares its program).
      # The thread library joins an ended thread only when the next one ends
      # (or at joinAllThreads), so one ended thread is always unjoined; a
      # child forked without exec inherits it, and a leak report there would
      # turn the child's exit status into 66.
      ( export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=0}
        cd "$dir" && ctest -L threaded --output-on-failure -j "$jobs" --timeout 300 )
      prune "$dir"
      ;;
  esac
done
