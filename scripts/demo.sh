#!/usr/bin/env bash
# Builds a release tree and runs the main job: a backup and a restore through
# the local store. Until the daemon exists it runs the most complete part of
# that road the system can already do, and says which.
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

if [ ! -x "$bin/dravik" ] || [ ! -x "$bin/trevle" ]; then
  echo "demo: dravik and trevle are not built yet, so there is no backup through the daemon;"
  echo "demo: this run shows the most complete part so far, the storage stand-in's store and fetch."
fi
for step in scripts/demo.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step" "$bin"
done
if [ ! -e scripts/demo.d ]; then
  echo "demo: the daemon, trevle and the store do not exist yet; only the build was run."
fi
