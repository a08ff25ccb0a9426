#!/usr/bin/env bash
# Demo step: SAP HANA's road through the daemon. demo.sh has started dravik
# in console mode on the port in DRAVIK_PORT. trevle runs under the name SAP
# HANA calls it by (rodavezid): it backs up a redo log that "HANA" writes
# into a named pipe, then restores the backup into the pipe "HANA" reads,
# and the bytes read are compared with the bytes written. A log backup needs
# none of the daemon's shared files of data backups, which live in the SAP
# system's directories. $1 is the release build's bin directory.
set -euo pipefail
bin=$(cd "${1:?usage: 45-hana.sh BIN_DIR}" && pwd)
if [ -z "${DRAVIK_PORT:-}" ] || [ ! -x "$bin/trevle" ]; then
  echo "hana: dravik or trevle is not there; nothing to show"
  exit 0
fi
. "${BASH_SOURCE%/*}/standin-server.bash"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-hana.XXXXXX")
# A pipe's other end left waiting ends with the step.
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
standin_server "$work" "$bin" HANAROAD HANAHOST HDB HDBBCK 1
ln -s "$bin/trevle" "$work/rodavezid"
echo "hana: server HANAROAD at $root, profile $profile, trevle as $work/rodavezid"

export SAPSYSTEMNAME=HDB
lines() { grep -e '^#SAVED' -e '^#RESTORED' -e VQM0024I || true; }

echo "hana: trevle -f password stores the node's password through dravik"
"$bin/trevle" -f password -p "$profile" "HANAROAD:HANAHOST:$password" | lines

pipe="$work/log_backup_0_0_0_0.1"
mkfifo "$pipe"
head -c 4000000 /dev/urandom > "$work/redo.log"
echo "#PIPE $pipe" > "$work/backup.in"
echo "hana: rodavezid -f backup -l log, the redo log written into the pipe $pipe"
cat "$work/redo.log" > "$pipe" &
writer=$!
"$work/rodavezid" -u SYSTEM -f backup -p "$profile" -i "$work/backup.in" -o "$work/backup.out" \
  -s EB1 -c 1 -l log > /dev/null
wait "$writer"
lines < "$work/backup.out"
bid=$(grep -m1 '^#SAVED' "$work/backup.out" | cut -d' ' -f2)

echo "#EBID $bid \"$pipe\"" > "$work/restore.in"
echo "hana: rodavezid -f restore of backup $bid, the redo log read from the pipe"
cat "$pipe" > "$work/redo.back" &
reader=$!
"$work/rodavezid" -u SYSTEM -f restore -p "$profile" -i "$work/restore.in" -o "$work/restore.out" \
  -s EB1 -c 1 > /dev/null
wait "$reader"
lines < "$work/restore.out"

cmp "$work/redo.log" "$work/redo.back"
echo "hana: the $(wc -c < "$work/redo.back") bytes read from the pipe are the bytes written into it"
