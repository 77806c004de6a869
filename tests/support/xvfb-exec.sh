#!/usr/bin/env bash
# xvfb-exec.sh COMMAND [ARGS...]
# Runs COMMAND on a private Xvfb display and exits with its status.
#
# Xvfb picks a free display itself and writes its number to a file once it
# accepts connections (-displayfd), so two of these started at once never
# take the same display, and the wait for the server cannot miss it.
# xvfb-run guessed a free number, and its wait for the server's SIGUSR1 hung
# for good when the signal came before the wait began: on a busy machine a
# test that never started held its run up to ctest's time limit.
set -u

limit=${VORN_XVFB_START_SECONDS:-120}
dir=$(mktemp -d "${TMPDIR:-/tmp}/vorn-xvfb.XXXXXX") || exit 1
xvfb=
cleanUp() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanUp EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The server reads every cookie in its file whatever display it names; the
# clients find theirs by the display number, added once it is known.
auth=$dir/Xauthority
printf -v cookie '%08x%08x%08x%08x' "$SRANDOM" "$SRANDOM" "$SRANDOM" "$SRANDOM"
if ! xauth -q -f "$auth" add :0 . "$cookie" 2>"$dir/xauth.log"; then
    echo "xvfb-exec: xauth failed: $(cat "$dir/xauth.log")" >&2
    exit 1
fi

: >"$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$auth" 3>"$dir/display" \
    >"$dir/Xvfb.log" 2>&1 </dev/null &
xvfb=$!
# The number is written, with its line end, once the server is ready; a
# server that dies is noticed at once.
display=
SECONDS=0
while ((SECONDS < limit)); do
    IFS= read -r display <"$dir/display" && break
    display=
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$display" ]; then
    if kill -0 "$xvfb" 2>/dev/null; then
        echo "xvfb-exec: Xvfb did not start within $limit s." >&2
    else
        wait "$xvfb"
        echo "xvfb-exec: Xvfb ended with status $? before it was ready." >&2
        xvfb=
    fi
    cat "$dir/Xvfb.log" >&2
    exit 1
fi
xauth -q -f "$auth" add ":$display" . "$cookie"

DISPLAY=:$display XAUTHORITY=$auth "$@"
status=$?
exit "$status"
