#!/usr/bin/env bash
# The Windows demo under Wine without an X display: Wine then has no window system to offer,
# and the demo must say so and end with 1 once its pictures are read, instead of running
# its loop with no window that anybody could close. The display is taken away from the Wine
# command itself; a process that Wine starts from another one keeps the parent's display.
#
#   NoWindowSystem.sh WINE DEMO DATA_DIR
set -euo pipefail
wine=$1
demo=$2
data=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
cp "$data/scene_left.bmp" "$data/training_image.bmp" "$work/run/"

status=0
(cd "$work/run" && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$wine" "$demo") \
  >"$work/stdout" 2>"$work/stderr" || status=$?
# Standard output is a text stream on Windows: the line ends in a carriage return and a line
# feed.
printf 'error: no window system, a window cannot be created, for CreateApplicationHandler\r\n' \
  >"$work/expected"
if [ "$status" -ne 1 ] || ! cmp -s "$work/stdout" "$work/expected"; then
  echo "FAIL: exit code $status (expected 1), standard output:"
  od -c "$work/stdout" | head -20
  echo "standard error:"
  head -20 "$work/stderr"
  exit 1
fi
echo "PASS"
