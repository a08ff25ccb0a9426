#!/usr/bin/env bash
# Demo step: the main job through the daemon. demo.sh has started dravik in
# console mode on the port in DRAVIK_PORT. A stand-in storage root gets a
# node; trevle stores the node's password through the daemon, backs up a
# small tree over two sessions (an empty file, small files and one of several
# MiB), lists the backup and restores the tree into another directory, which
# is compared byte for byte. $1 is the release build's bin directory.
set -euo pipefail
bin=$(cd "${1:?usage: 40-road.sh BIN_DIR}" && pwd)
if [ -z "${DRAVIK_PORT:-}" ] || [ ! -x "$bin/trevle" ]; then
  echo "road: dravik or trevle is not there; nothing to show"
  exit 0
fi
trevle="$bin/trevle"
. "${BASH_SOURCE%/*}/standin-server.bash"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-road.XXXXXX")
trap 'rm -rf "$work"' EXIT
standin_server "$work" "$bin" ROAD DEMOHOST DEM DEMBCK 2
echo "road: server ROAD at $root, profile $profile (two sessions)"

# trevle's lines worth reading here: result lines, sessions, return code.
lines() { grep -e '^#' -e VQM5016I -e VQM0024I || true; }

echo "road: trevle -f password stores the node's password through dravik"
"$trevle" -f password -p "$profile" "ROAD:DEMOHOST:$password" | lines

mkdir "$work/files" "$work/back"
: > "$work/files/empty.dat"
echo "a small file" > "$work/files/small.txt"
head -c 3000 /dev/urandom > "$work/files/small.bin"
head -c 6000000 /dev/urandom > "$work/files/large.bin"
ls "$work"/files/* > "$work/backup.list"

echo "road: trevle -f backup of $(wc -l < "$work/backup.list") files"
"$trevle" -f backup -t file -p "$profile" -i "$work/backup.list" > "$work/backup.out"
lines < "$work/backup.out"
bid=$(grep -m1 '^#SAVED' "$work/backup.out" | cut -d' ' -f2)

echo "road: trevle -f inquire lists the backups"
echo "#NULL" > "$work/inquire.list"
"$trevle" -f inquire -p "$profile" -i "$work/inquire.list" | lines

echo "road: trevle -f restore of backup $bid into $work/back"
while read -r file; do
  echo "$bid $file $work/back/$(basename "$file")"
done < "$work/backup.list" > "$work/restore.list"
"$trevle" -f restore -p "$profile" -i "$work/restore.list" | lines

while read -r file; do
  cmp "$file" "$work/back/$(basename "$file")"
done < "$work/backup.list"
echo "road: the $(wc -l < "$work/backup.list") restored files are identical to the originals, byte for byte"
