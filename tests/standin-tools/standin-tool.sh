# Shared part of the stand-in database tools of the tests. A stand-in script
# sources this file and calls standin_main with its tool name and its
# arguments; a tool that needs more (writing its report into a file named by
# an option, say) calls the steps itself:
#   standin_record TOOL "$@"   records the call, sets STANDIN_CALL
#   standin_output TOOL        prints the canned output of the call
#   standin_exit TOOL          exits with the chosen code
#
# Everything lives in the directory named by STANDIN_DIR. Call n (counted
# from 1 per tool in TOOL.count) leaves:
#   TOOL.n.argv    the arguments, one per line
#   TOOL.n.stdin   standard input, read to its end before any output
#   TOOL.n.env     uid, gid, HOME, USER, LOGNAME and LANG of the call
# Its output is the first of: the file TOOL.n.out, the file TOOL.out, the
# variable STANDIN_<TOOL>_OUTPUT (TOOL in upper case). Its exit code is the
# first of: TOOL.n.rc, TOOL.rc, STANDIN_<TOOL>_RC, else 0.
# Without STANDIN_DIR the tool records nothing, prints the variable's output
# and exits with the variable's code.

standin_upper() {
    printf '%s' "$1" | tr 'a-z-' 'A-Z_'
}

standin_record() {
    tool=$1
    shift
    STANDIN_CALL=0
    if [ -z "$STANDIN_DIR" ]; then
        cat >/dev/null
        return 0
    fi
    count_file="$STANDIN_DIR/$tool.count"
    # Two calls may run at once (a kept session beside a statement): the
    # count moves under a lock, so every call gets a number of its own.
    lock="$STANDIN_DIR/$tool.lock"
    until mkdir "$lock" 2>/dev/null; do
        :
    done
    if [ -f "$count_file" ]; then
        STANDIN_CALL=$(cat "$count_file")
    fi
    STANDIN_CALL=$((STANDIN_CALL + 1))
    echo "$STANDIN_CALL" >"$count_file"
    rmdir "$lock"
    base="$STANDIN_DIR/$tool.$STANDIN_CALL"
    : >"$base.argv"
    for argument in "$@"; do
        printf '%s\n' "$argument" >>"$base.argv"
    done
    {
        echo "uid=$(id -u)"
        echo "gid=$(id -g)"
        echo "HOME=$HOME"
        echo "USER=$USER"
        echo "LOGNAME=$LOGNAME"
        echo "LANG=$LANG"
    } >"$base.env"
    cat >"$base.stdin"
}

standin_output() {
    tool=$1
    if [ -n "$STANDIN_DIR" ] && [ -f "$STANDIN_DIR/$tool.$STANDIN_CALL.out" ]; then
        cat "$STANDIN_DIR/$tool.$STANDIN_CALL.out"
    elif [ -n "$STANDIN_DIR" ] && [ -f "$STANDIN_DIR/$tool.out" ]; then
        cat "$STANDIN_DIR/$tool.out"
    else
        eval "text=\${STANDIN_$(standin_upper "$tool")_OUTPUT-}"
        [ -n "$text" ] && printf '%s\n' "$text"
    fi
    return 0
}

standin_exit() {
    tool=$1
    code=
    if [ -n "$STANDIN_DIR" ] && [ -f "$STANDIN_DIR/$tool.$STANDIN_CALL.rc" ]; then
        code=$(cat "$STANDIN_DIR/$tool.$STANDIN_CALL.rc")
    elif [ -n "$STANDIN_DIR" ] && [ -f "$STANDIN_DIR/$tool.rc" ]; then
        code=$(cat "$STANDIN_DIR/$tool.rc")
    else
        eval "code=\${STANDIN_$(standin_upper "$tool")_RC-}"
    fi
    exit "${code:-0}"
}

standin_main() {
    tool=$1
    standin_record "$@"
    standin_output "$tool"
    standin_exit "$tool"
}
