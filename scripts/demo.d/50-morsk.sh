#!/usr/bin/env bash
# Demo step: RMAN's road through morsk. demo.sh has started dravik in console
# mode on the port in DRAVIK_PORT. A stand-in storage root gets a node whose
# password trevle stores through the daemon; then the SBT driver, playing
# RMAN, loads libmorsk.so, backs up one piece of several MiB in 256 KiB
# blocks and restores it in a second session; the piece must come back whole
# (padded to the block with zero bytes). $1 is the release build's bin
# directory.
set -euo pipefail
bin=$(cd "${1:?usage: 50-morsk.sh BIN_DIR}" && pwd)
if [ -z "${DRAVIK_PORT:-}" ] || [ ! -e "$bin/libmorsk.so" ] || [ ! -x "$bin/trevle" ]; then
  echo "morsk: dravik, trevle or libmorsk.so is not there; nothing to show"
  exit 0
fi
top=$(cd "$(dirname "$0")/../.." && pwd)
. "${BASH_SOURCE%/*}/standin-server.bash"
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-morsk.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The demo's release tree builds no tests; the driver needs nothing of ours
# but the SBT header, so it is compiled here.
driver="$bin/sbt-driver"
if [ ! -x "$driver" ]; then
  driver="$work/sbt-driver"
  c++ -std=c++20 -O2 -I"$top" "$top/tests/mmapi/sbt-driver/main.cpp" -o "$driver" -ldl -pthread
fi

standin_server "$work" "$bin" RMANDEMO ORANODE ORA ORABCK 1
export BRVI_LOG="$work" VORN_PROFILE="$profile"
echo "morsk: server RMANDEMO at $root, profile $VORN_PROFILE"
if ! "$bin/trevle" -f password -p "$profile" "RMANDEMO:ORANODE:$password" > "$work/password.out" 2>&1; then
  cat "$work/password.out" >&2
  exit 1
fi

block=262144
head -c 9000000 /dev/urandom > "$work/piece.dbf"
printf 'load %s\nopen\nbackup demo_piece %s %s 100\nend 0\n' "$work/rman.log" "$work/piece.dbf" "$block" \
  > "$work/backup.script"
printf 'load %s\nopen\nrestore demo_piece %s %s\nend 0\n' "$work/rman.log" "$work/back.dbf" "$block" \
  > "$work/restore.script"

echo "morsk: the driver backs up a piece of $(stat -c %s "$work/piece.dbf") bytes through libmorsk.so and dravik"
"$driver" "$bin/libmorsk.so" "$work/backup.script" | tee "$work/backup.out" | sed 's/^/morsk:   /'
grep -q '^sbtclose2 0$' "$work/backup.out"
echo "morsk: the driver restores it in a new session"
"$driver" "$bin/libmorsk.so" "$work/restore.script" | tee "$work/restore.out" | sed 's/^/morsk:   /'
grep -q '^sbtrestore 0$' "$work/restore.out"
size=$(stat -c %s "$work/piece.dbf")
cmp -n "$size" "$work/piece.dbf" "$work/back.dbf"
padded=$(( (size + block - 1) / block * block ))
[ "$(stat -c %s "$work/back.dbf")" -eq "$padded" ]
[ -z "$(tail -c +$((size + 1)) "$work/back.dbf" | tr -d '\0' | head -c 1)" ]
echo "morsk: the restored piece is identical to the original, byte for byte (padded to $padded bytes)"
grep -e VQM0057I -e VQM0058I "$work/rman.log" | sed 's/^/morsk:   /' || true
