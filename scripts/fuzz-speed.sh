#!/usr/bin/env bash
# Runs each fuzz target of a libFuzzer build for a few seconds on one core,
# from a copy of its corpus, and prints its executions per second: a target
# that tries few inputs a second finds little in a campaign of minutes.
#
#   scripts/fuzz-speed.sh BUILD_DIR [SECONDS] [TARGET ...]
#
# BUILD_DIR is a tree configured with -DKORVANE_FUZZ=ON (see docs/testing.md).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [SECONDS] [TARGET ...]}
seconds=${2:-10}
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in fuzz/*/; do
    name=$(basename "$d")
    [ -f "fuzz/$name/$name.cpp" ] && targets+=("$name")
  done
fi
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The rate is counted per second of the process's own processor time, so a
# loaded machine gives the figure of one free core.
printf '%-22s %10s %12s\n' target executions 'per cpu-s'
for name in "${targets[@]}"; do
  mkdir -p "$work/$name"
  cp -r "fuzz/$name/corpus/." "$work/$name/"
  out=$(cd "$work" && VORN_NLS_CATALOG_PATH="$bin" /usr/bin/time -f 'cpu %U %S' "$bin/fuzz_$name" \
          -max_total_time="$seconds" -max_len=65536 -timeout=10 -print_final_stats=1 "$work/$name" 2>&1 || true)
  runs=$(awk '/stat::number_of_executed_units/ { print $2 }' <<<"$out")
  cpu=$(awk '/^cpu / { print $2 + $3 }' <<<"$out")
  if [ -n "$runs" ] && [ -n "$cpu" ]; then
    printf '%-22s %10s %12.0f\n' "$name" "$runs" "$(awk -v r="$runs" -v c="$cpu" 'BEGIN { print (c > 0 ? r / c : 0) }')"
  else
    printf '%-22s %10s %12s\n' "$name" failed -
  fi
done
