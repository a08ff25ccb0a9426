# Sourced by the demo steps (not a step itself: demo.sh runs the *.sh files).
#
# standin_server WORK BIN SERVER NODE SID PREFIX SESSIONS
# The stand-in storage server of a step in WORK: a root with the node NODE
# and a fresh random password, the server's option file and dsm.opt naming
# it, the empty message file beside them, the server-entry file that only
# its owner may read (the password run keeps the node's password there) and
# the profile init<SID>.utl with the backup id prefix and SESSIONS sessions.
# Sets root, password and profile, and exports what trevle reads of the
# stand-in: BRVI_DIR, BRVI_CONFIG, ORACLE_SID and VORN_NLS_CATALOG_PATH.
standin_server() {
  local work=$1 bin=$2 server=$3 node=$4 sid=$5 prefix=$6 sessions=$7
  password="demo-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
  root="$work/root"
  profile="$work/init$sid.utl"
  "$bin/brvadm" init-root "$root" SERVERNAME="$server" > /dev/null
  printf '%s\n' "$password" | "$bin/brvadm" add-node "$root" "${node,,}" > /dev/null
  cat > "$work/$server.opt" <<OPT
* option file of the demo server $server
SERVERNAME $server
STOREROOT $root
NODENAME $node
OPT
  cp "$work/$server.opt" "$work/dsm.opt"
  : > "$work/brvmsg.txt"
  ( umask 077; : > "$work/init$sid.vqm" )
  cat > "$profile" <<PROFILE
BACKUPIDPREFIX $prefix
CONFIG_FILE $work/init$sid.vqm
MAX_SESSIONS $sessions
SERVER $server
BREVIKNODE $node
SESSIONS $sessions
BRBACKUPMGTCLASS STANDARD
BRARCHIVEMGTCLASS STANDARD
END
PROFILE
  export BRVI_DIR="$work" BRVI_CONFIG="$work/dsm.opt" ORACLE_SID="$sid" VORN_NLS_CATALOG_PATH="$bin"
}
