#!/usr/bin/env bash
# Builds a release tree and runs the main job: a backup, an inquiry and a
# restore through trevle, dravik and the local store, with the bytes compared
# (scripts/demo.d/40-road.sh), after the smaller steps that show the store and
# the data mover's pipeline on their own.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for pkg in build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev \
           libsqlite3-dev libssl-dev pkg-config; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${need[@]}"
fi

build=${KORVANE_DEMO_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
bin="$build/bin"

# The daemon runs in console mode around the steps, on a free loopback port
# that the steps find in DRAVIK_PORT, with a registry of its own.
daemon_work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-daemon.XXXXXX")
daemon_pid=""
stop_daemon() {
  [ -n "$daemon_pid" ] || return 0
  kill -INT "$daemon_pid" 2>/dev/null || true
  local rc=0
  wait "$daemon_pid" || rc=$?
  daemon_pid=""
  return "$rc"
}
trap 'stop_daemon || true; rm -rf "$daemon_work"' EXIT
if [ -x "$bin/dravik" ]; then
  export KORVANE_REGISTRY_DIR="$daemon_work/registry"
  export VORN_NLS_CATALOG_PATH="$bin"
  for port in $(seq 57323 57423); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    "$bin/dravik" -console -p "$port" > "$daemon_work/dravik.out" 2>&1 &
    daemon_pid=$!
    for _ in $(seq 1 100); do
      kill -0 "$daemon_pid" 2>/dev/null || break
      # Probing with a connection would be a client of its own; ask the
      # socket table when it can be asked.
      if command -v ss > /dev/null; then
        ss -ltn "sport = :$port" | grep -q LISTEN && break
      else
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
      fi
      sleep 0.1
    done
    if kill -0 "$daemon_pid" 2>/dev/null; then
      export DRAVIK_PORT=$port
      echo "demo: dravik runs in console mode on port $port (process $daemon_pid)"
      break
    fi
    wait "$daemon_pid" || true
    daemon_pid=""
  done
  if [ -z "$daemon_pid" ]; then
    echo "demo: dravik could not be started" >&2
    cat "$daemon_work/dravik.out" >&2 || true
    exit 1
  fi
fi

for step in scripts/demo.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step" "$bin"
done

if [ -n "$daemon_pid" ]; then
  rc=0
  stop_daemon || rc=$?
  cat "$daemon_work/dravik.out"
  if [ "$rc" -ne 0 ]; then
    echo "demo: dravik ended with exit code $rc after SIGINT, not 0" >&2
    exit 1
  fi
  echo "demo: dravik stopped on SIGINT with exit code 0"
fi
if [ ! -e scripts/demo.d ]; then
  echo "demo: the daemon, trevle and the store do not exist yet; only the build was run."
fi
