#!/usr/bin/env bash
# The README's "First backup of your own files" from an installed tree: the
# build is installed into a scratch prefix and the section's commands run as
# the README has them, except the first block (the scratch directories and a
# free port take the place of its choices) and the second (the build under
# test is installed, stripped to spare the disk, instead of a new one). Then the installed tree is moved
# and still runs, its run paths are relative, and "dravik -install" names
# the installed program in its unit file.
#
# first-backup.sh README BUILD_DIR CMAKE
set -euo pipefail
readme=$1 build=$2 cmake=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvane-install-XXXXXX")
daemon=""
cleanup() {
  if [ -n "$daemon" ] && kill -0 "$daemon" 2>/dev/null; then
    kill -INT "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "first-backup: $*" >&2; exit 1; }

# The section's code blocks (lines indented by four blanks), one per file.
awk -v dir="$scratch" '
  /^## / { inside = ($0 == "## First backup of your own files"); next }
  !inside { next }
  /^    / { if (!open) { n++; open = 1 } print substr($0, 5) > (dir "/block." n); next }
  /^$/ { next }
  { open = 0 }
' "$readme"
blocks=$(ls "$scratch"/block.* 2>/dev/null | wc -l)
[ "$blocks" -ge 8 ] || fail "the README section has $blocks command blocks"
grep -q '^PREFIX=' "$scratch/block.1" || fail "the first block no longer sets PREFIX"
grep -q '^cmake --install ' "$scratch/block.2" || fail "the second block no longer installs"

# A port nobody listens on, below the kernel's ephemeral range: a listener
# another test makes on port 0 takes a port from that range, and one taken
# between this choice and the daemon's start would pass the wait below while
# the daemon cannot listen yet.
low=32768
read -r low _ < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
[ "$low" -gt 12000 ] || fail "the ephemeral port range starts at $low"
port=""
for candidate in $(shuf -i 10000-$((low - 1)) -n 50); do
  if ! ss -ltnH "sport = :$candidate" | grep -q .; then port=$candidate; break; fi
done
[ -n "$port" ] || fail "no free port"

{
  echo "PREFIX=$scratch/prefix WORK=$scratch/work PORT=$port"
  echo "\"$cmake\" --install \"$build\" --prefix \"\$PREFIX\" --strip > \"$scratch/install.log\""
  for ((i = 3; i <= blocks; i++)); do
    cat "$scratch/block.$i"
    if grep -q 'bin/dravik" -console' "$scratch/block.$i"; then
      # The daemon's pid for the clean-up, and its port listening before
      # anything talks to it (the daemon says nothing once it listens).
      echo "echo \"\$DRAVIK_PID\" > \"$scratch/daemon.pid\""
      echo "timeout 60 bash -c 'until ss -ltnH \"sport = :$port\" | grep -q .; do :; done'"
    fi
  done
} > "$scratch/walk.sh"

# The programs' environment: no catalogue path (the installed tree finds its
# own), a registry and a unit directory of the test's own.
env -u VORN_NLS_CATALOG_PATH -u DRAVIK_PORT KORVANE_REGISTRY_DIR="$scratch/registry" \
  DRAVIK_UNIT_DIR="$scratch/units" PATH=/usr/bin:/bin \
  bash -euo pipefail "$scratch/walk.sh" > "$scratch/walk.out" 2>&1 || {
  [ -f "$scratch/daemon.pid" ] && daemon=$(cat "$scratch/daemon.pid")
  cat "$scratch/walk.out" "$scratch/work/dravik.log" 2>/dev/null
  fail "the README's commands failed"
}
out=$scratch/walk.out
grep -q '^#SAVED DEMBCK' "$out" || fail "no #SAVED line"$'\n'"$(cat "$out")"
grep -q '^#BACKUP DEMBCK' "$out" || fail "the inquiry lists no backup"$'\n'"$(cat "$out")"
[ "$(grep -c '^#RESTORED DEMBCK' "$out")" -eq 2 ] || fail "not both files restored"$'\n'"$(cat "$out")"
if grep -q "unhandled exception" "$scratch/work/dravik.log"; then fail "the daemon's stop was reported as a failure"; fi

# Run paths relative to the binaries, and the HANA name as a link.
prefix=$scratch/prefix
for file in bin/trevle bin/dravik bin/brvadm lib/libmorsk.so lib/libzarnapi.so; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
  runpath=$(readelf -d "$prefix/$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$file" = lib/libzarnapi.so ] && [ -z "$runpath" ] && continue
  [ "$runpath" = '$ORIGIN/../lib' ] || fail "$file has the run path '$runpath'"
done
[ "$(readlink "$prefix/bin/rodavezid")" = trevle ] || fail "bin/rodavezid is no link to trevle"
[ -f "$prefix/share/korvane/EN_US/zarnerp.cat" ] || fail "the catalogue is not in share/korvane"

# Moved elsewhere, the tree still finds its libraries and its catalogue, and
# the service unit names the program where it now is.
moved=$scratch/elsewhere
mv "$prefix" "$moved"
env -u VORN_NLS_CATALOG_PATH "$moved/bin/trevle" -v | grep -q '^VQM0307X' || fail "the moved trevle does not run"
mkdir "$scratch/units"
env -u VORN_NLS_CATALOG_PATH KORVANE_REGISTRY_DIR="$scratch/registry" DRAVIK_UNIT_DIR="$scratch/units" \
  "$moved/bin/dravik" -install -p "$port" > "$scratch/install-unit.out" \
  || fail "dravik -install failed: $(cat "$scratch/install-unit.out")"
grep -qx "ExecStart=\"$moved/bin/dravik\"" "$scratch/units/dravik.service" \
  || fail "the unit names another program: $(cat "$scratch/units/dravik.service")"
echo "first-backup: the README's commands ran from the installed tree in $scratch"
