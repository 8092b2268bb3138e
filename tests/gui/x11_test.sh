#!/bin/bash
# Runs the window toolkit under a real X server: Xvfb shows the probe's window, a screenshot
# of the screen is checked, and the window is closed with the window manager's delete
# request. Every step runs under a timeout; everything started is ended by its process id.
#   x11_test.sh PROBE WMCLOSE
set -u
probe=$1
wmclose=$2

work=$(mktemp -d)
chmod 700 "$work"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
trap 'rm -rf "$work"' EXIT

if [ "${HARRISSIFT_X11_INNER:-}" != 1 ]; then
    # Without the X server tools the test cannot run: report it as skipped (CTest code 77).
    for tool in xvfb-run Xvfb xauth xwd; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    export HARRISSIFT_X11_INNER=1
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
    timeout 100 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$probe" "$wmclose"
    exit $?
fi

fail() {
    echo "FAIL: $*"
    [ -f "$work/probe.log" ] && sed 's/^/probe: /' "$work/probe.log"
    [ -n "${probe_pid:-}" ] && kill "$probe_pid" 2>/dev/null
    exit 1
}

timeout 60 "$probe" show "$work" >"$work/probe.log" 2>&1 &
probe_pid=$!

for _ in $(seq 1 300); do
    [ -f "$work/ready" ] && break
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
done
[ -f "$work/ready" ] || fail "the probe window did not become ready"

timeout 20 xwd -root -silent >"$work/shot.xwd" || fail "xwd could not take the screenshot"
timeout 20 "$probe" check "$work/shot.xwd" || fail "wrong pixels in the screenshot"
timeout 20 "$wmclose" "HarrisSIFT X11 Test" 10 || fail "harrissift-wmclose found no window"

wait "$probe_pid"
status=$?
sed 's/^/probe: /' "$work/probe.log"
[ "$status" = 0 ] || fail "the probe ended with $status instead of seeing the quit request"
echo "PASS"
