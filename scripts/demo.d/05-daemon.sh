#!/usr/bin/env bash
# Demo step: the daemon. demo.sh has started dravik in console mode on the
# port in DRAVIK_PORT; this step shows what it listens on (the loopback
# addresses only) and connects to it as a local client of this user.
# $1 is the release build's bin directory.
set -euo pipefail
: "${1:?usage: 05-daemon.sh BIN_DIR}"
if [ -z "${DRAVIK_PORT:-}" ]; then
  echo "daemon: dravik is not running; nothing to show"
  exit 0
fi
if command -v ss > /dev/null; then
  echo "daemon: dravik listens on:"
  ss -ltn "sport = :$DRAVIK_PORT" | sed 's/^/daemon:   /'
fi
exec 3<>"/dev/tcp/127.0.0.1/$DRAVIK_PORT"
echo "daemon: connected to dravik on 127.0.0.1 port $DRAVIK_PORT as user $(id -un)"
# The connection stays open while the daemon looks its user up.
sleep 1
exec 3>&-
