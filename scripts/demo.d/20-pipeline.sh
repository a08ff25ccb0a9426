#!/usr/bin/env bash
# Demo step: the data mover pipeline, driven directly by tools/pipedrive so
# that its parts show on their own (40-road.sh runs the same pipeline through
# trevle and the daemon). Eight sample files are backed up in one multiplexed
# stream with RLZ_32 compression to two stand-in servers (two copies), found
# again by the session factory's inquiry (printed: per file the container
# holding it on each server), restored from what the inquiry found
# into another directory and compared byte for byte. Then three more
# backups, each followed by the version retention that a daemon's version
# delete asks for (keep 2), leave the two newest, and the files of the
# newest are deleted one by one. $1 is the release build's bin directory.
set -euo pipefail
bin=$(cd "${1:?usage: 20-pipeline.sh BIN_DIR}" && pwd)
brvadm="$bin/brvadm"
pipedrive="$bin/pipedrive"
export VORN_NLS_CATALOG_PATH="$bin"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-pipeline.XXXXXX")
trap 'rm -rf "$work"' EXIT
password="demo-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"

echo "pipeline: this step drives the pipeline directly (feeder and drain in place of trevle's file services)"
for server in PIPE1 PIPE2; do
  root="$work/root-$server"
  "$brvadm" init-root "$root" SERVERNAME=$server > /dev/null
  printf '%s\n' "$password" | "$brvadm" add-node "$root" demohost > /dev/null
  cat > "$work/$server.opt" <<OPT
* option file of the demo server $server
SERVERNAME $server
STOREROOT $root
NODENAME DEMOHOST
OPT
  echo "pipeline: server $server at $root"
done
cp "$work/PIPE1.opt" "$work/dsm.opt"

# The storage messages worth reading here: what was found, kept and deleted.
messages() { grep -v -e VQM5016I -e VQM2017I; }

mkdir -p "$work/files" "$work/back"
files=()
for i in 1 2 3 4 5 6 7 8; do
  f="$work/files/sample$i.dat"
  # Random data with zero pages in between, of different lengths.
  { head -c $((300000 * i)) /dev/urandom; head -c $((200000 * i)) /dev/zero; head -c 12345 /dev/urandom; } > "$f"
  files+=("$f")
done

printf '%s\n' "$password" | "$pipedrive" roundtrip "$work/dsm.opt" DEMOHOST "$work/back" \
  --server PIPE1 --server PIPE2 --compression 4 --block 262144 --index 1 "${files[@]}" | messages

for f in "${files[@]}"; do
  cmp "$f" "$work/back/$(basename "$f")"
done
echo "pipeline: the ${#files[@]} restored files are identical to the originals, byte for byte"
echo "pipeline: objects on PIPE1 (one container, one stub per file):"
"$brvadm" list-objects "$work/root-PIPE1"

# Backup ids of the stubs on a server, with how many files each holds.
backups_on() {
  "$brvadm" list-objects "$work/root-$1" --fs lumo | awk -F'\t' '{ print substr($NF, 1, 16) }' | sort | uniq -c |
    while read -r count bid; do echo "pipeline:   $bid: $count file(s)"; done
}

echo "pipeline: version retention keeping 2 versions, as after each of four full backups"
bid=2026122700000001
printf '%s\n' "$password" | "$pipedrive" retain "$work/dsm.opt" DEMOHOST --server PIPE1 --server PIPE2 \
  --bid $bid --prefix 2026 --keep 2 | messages
for n in 2 3 4; do
  bid=202612270000000$n
  printf '%s\n' "$password" | "$pipedrive" backup "$work/dsm.opt" DEMOHOST --server PIPE1 --server PIPE2 \
    --compression 4 --block 262144 --bid $bid --index 1 "${files[@]}" | messages
  printf '%s\n' "$password" | "$pipedrive" retain "$work/dsm.opt" DEMOHOST --server PIPE1 --server PIPE2 \
    --bid $bid --prefix 2026 --keep 2 | messages
done
echo "pipeline: backups left on PIPE1 (the two newest):"
backups_on PIPE1

echo "pipeline: deleting the files of $bid one by one (the container goes with the last):"
printf '%s\n' "$password" | "$pipedrive" delete "$work/dsm.opt" DEMOHOST --server PIPE1 --server PIPE2 \
  --bid $bid "${files[@]}" | messages
echo "pipeline: backups left on PIPE1:"
backups_on PIPE1
echo "pipeline: containers left on PIPE1: $("$brvadm" list-objects "$work/root-PIPE1" --fs lumomux | wc -l)"
