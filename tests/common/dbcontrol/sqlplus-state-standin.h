#pragma once

// A sqlplus stand-in that keeps the instance's state ("down" or "mounted")
// in $STANDIN_DIR/state across calls, for tests that run the Oracle helpers
// through several programs: startup and shutdown move the state, the mode
// query answers by it, and each call is counted and its arguments kept
// ($STANDIN_DIR/sqlplus.count, sqlplus.<n>.argv). Unlike the recording
// stand-in of tests/standin-tools it needs no answers chosen per call.

#include <string>

namespace dbtest {

// The script's text; `queries` are further case arms, matched against what
// sqlplus reads.
inline std::string statefulSqlplusScript(const std::string& queries)
{
    return R"SH(#!/bin/sh
d=$STANDIN_DIR
in=$(cat)
n=$(($(cat "$d/sqlplus.count" 2>/dev/null || echo 0) + 1))
echo $n >"$d/sqlplus.count"
printf '%s\n' "$@" >"$d/sqlplus.$n.argv"
state=$(cat "$d/state" 2>/dev/null || echo down)
case "$in" in
*startup*) echo mounted >"$d/state" ;;
*shutdown*) echo down >"$d/state" ;;
esac
case "$in" in
*'v$instance'*) if [ "$state" = down ]; then echo "ORA-01034: ORACLE not available"; else echo "MOUNTED ALLOWED"; fi ;;
)SH" + queries +
           "esac\nexit 0\n";
}

}  // namespace dbtest
