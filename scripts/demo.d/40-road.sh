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
brvadm="$bin/brvadm"
trevle="$bin/trevle"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-road.XXXXXX")
trap 'rm -rf "$work"' EXIT
password="demo-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
root="$work/root"

"$brvadm" init-root "$root" SERVERNAME=ROAD > /dev/null
printf '%s\n' "$password" | "$brvadm" add-node "$root" demohost > /dev/null
cat > "$work/ROAD.opt" <<OPT
* option file of the demo server ROAD
SERVERNAME ROAD
STOREROOT $root
NODENAME DEMOHOST
OPT
cp "$work/ROAD.opt" "$work/dsm.opt"
: > "$work/brvmsg.txt"
# The server-entry file where the password run keeps the node's password.
( umask 077; : > "$work/initDEM.vqm" )
cat > "$work/initDEM.utl" <<PROFILE
BACKUPIDPREFIX DEMBCK
CONFIG_FILE $work/initDEM.vqm
MAX_SESSIONS 2
SERVER ROAD
BREVIKNODE DEMOHOST
SESSIONS 2
BRBACKUPMGTCLASS STANDARD
BRARCHIVEMGTCLASS STANDARD
END
PROFILE
echo "road: server ROAD at $root, profile $work/initDEM.utl (two sessions)"

export BRVI_DIR="$work" BRVI_CONFIG="$work/dsm.opt" ORACLE_SID=DEM VORN_NLS_CATALOG_PATH="$bin"
# trevle's lines worth reading here: result lines, sessions, return code.
lines() { grep -e '^#' -e VQM5016I -e VQM0024I || true; }

echo "road: trevle -f password stores the node's password through dravik"
"$trevle" -f password -p "$work/initDEM.utl" "ROAD:DEMOHOST:$password" | lines

mkdir "$work/files" "$work/back"
: > "$work/files/empty.dat"
echo "a small file" > "$work/files/small.txt"
head -c 3000 /dev/urandom > "$work/files/small.bin"
head -c 6000000 /dev/urandom > "$work/files/large.bin"
ls "$work"/files/* > "$work/backup.list"

echo "road: trevle -f backup of $(wc -l < "$work/backup.list") files"
"$trevle" -f backup -t file -p "$work/initDEM.utl" -i "$work/backup.list" > "$work/backup.out"
lines < "$work/backup.out"
bid=$(grep -m1 '^#SAVED' "$work/backup.out" | cut -d' ' -f2)

echo "road: trevle -f inquire lists the backups"
echo "#NULL" > "$work/inquire.list"
"$trevle" -f inquire -p "$work/initDEM.utl" -i "$work/inquire.list" | lines

echo "road: trevle -f restore of backup $bid into $work/back"
while read -r file; do
  echo "$bid $file $work/back/$(basename "$file")"
done < "$work/backup.list" > "$work/restore.list"
"$trevle" -f restore -p "$work/initDEM.utl" -i "$work/restore.list" | lines

while read -r file; do
  cmp "$file" "$work/back/$(basename "$file")"
done < "$work/backup.list"
echo "road: the $(wc -l < "$work/backup.list") restored files are identical to the originals, byte for byte"
