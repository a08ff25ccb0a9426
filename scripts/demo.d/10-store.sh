#!/usr/bin/env bash
# Demo step: the local store. Creates a server root and a node with brvadm in a
# temporary directory, stores a file through the client library, reads it back
# and compares the two byte for byte. $1 is the release build's bin directory.
set -euo pipefail
bin=$(cd "${1:?usage: 10-store.sh BIN_DIR}" && pwd)
brvadm="$bin/brvadm"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/root"
password="demo-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"

echo "store: creating server root $root"
"$brvadm" init-root "$root" SERVERNAME=DEMO
echo "store: adding node DEMOHOST (password from standard input)"
printf '%s\n' "$password" | "$brvadm" add-node "$root" demohost
cat > "$work/demo.opt" <<OPT
* option file of the demo server
SERVERNAME DEMO
STOREROOT $root
NODENAME DEMOHOST
OPT

head -c 5000000 /dev/urandom > "$work/original.bin"
echo "store: sending $(wc -c < "$work/original.bin") bytes through the client library"
id=$(printf '%s\n' "$password" | "$brvadm" store "$work/demo.opt" demohost lumomux '\\.\demo' '\original.bin' \
       "$work/original.bin" --descr "demo run")
echo "store: stored as object $id"
"$brvadm" list-objects "$root"
back=$(printf '%s\n' "$password" | "$brvadm" fetch "$work/demo.opt" demohost "$id" "$work/restored.bin")
echo "store: read back $back bytes"
cmp "$work/original.bin" "$work/restored.bin"
echo "store: the restored file is identical to the original, byte for byte"
"$brvadm" verify "$root"
