#!/usr/bin/env bash
# The Windows video programs under Wine against the host's Linux ones, built from the same
# sources by the Windows step (tools/check-windows.sh):
#   - clips made by the Linux clip generator as MP4, MKV and AVI: the Windows matcher with
#     --json --video gives the Linux matcher's lines for every frame, the times left out
#     (times_ms in every object; the summary's mean times, seconds and frames per second);
#   - a clip made by the Windows clip generator under Wine: the Linux matcher reads all of its
#     frames and finds the poster in each within 3 pixels of the pose the generator wrote, and
#     the Windows matcher gives the same lines on it;
#   - the Windows matcher's side-by-side video (--output): the Linux matcher reads all of its
#     frames;
#   - camera names that name no camera, a device that is no regular file and a folder: both
#     matchers end with 1 and the same line on standard error (the names are each platform's).
#
#   WindowsVideoMatchesLinux.sh WINE WINDOWS_MATCH WINDOWS_CLIPGEN LINUX_MATCH LINUX_CLIPGEN DATA_DIR
set -euo pipefail
wine=$1
windows_match=$2
windows_clipgen=$3
linux_match=$4
linux_clipgen=$5
data=$6

command -v jq >/dev/null || { echo "skipped: jq is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/training_image.bmp" "$work/"
cd "$work"

without_times='walk(if type == "object" then del(.times_ms) else . end)
  | if .summary then del(.summary.mean_times_ms, .summary.seconds, .summary.frames_per_second)
    else . end'
frames=24
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# Both matchers on clip; the lines must be equal and hold every frame.
compare() {
  local clip=$1
  timeout 300 "$linux_match" --json --video "$clip" training_image.bmp >"linux-$clip.jsonl"
  timeout 300 "$wine" "$windows_match" --json --video "$clip" training_image.bmp \
    >"windows-$clip.jsonl"
  jq -c -S "$without_times" "linux-$clip.jsonl" >"linux-$clip.txt"
  tr -d '\r' <"windows-$clip.jsonl" | jq -c -S "$without_times" >"windows-$clip.txt"
  local read
  read=$(jq -s 'map(select(.frame)) | length' "linux-$clip.txt")
  if ! cmp -s "linux-$clip.txt" "windows-$clip.txt"; then
    fail "$clip: the Windows matcher's lines differ from Linux's"
    diff "linux-$clip.txt" "windows-$clip.txt" | cut -c1-300 | head -20
  elif [ "$read" != "$frames" ]; then
    fail "$clip: $read frames in the results instead of $frames"
  else
    echo "$clip: equal on all $read frames ($(jq -s 'map(select(.frame) | .matches_kept) | add' \
      "linux-$clip.txt") kept matches in all)"
  fi
}

for container in mp4 mkv avi; do
  timeout 300 "$linux_clipgen" training_image.bmp "linux.$container" "linux-$container.txt" \
    "$frames"
  compare "linux.$container"
done

timeout 300 "$wine" "$windows_clipgen" training_image.bmp windows.mp4 windows-poses.txt "$frames"
compare windows.mp4
tr -d '\r' <windows-poses.txt >poses.txt
# The largest distance of the poster's corners under the found pose and the generator's.
far=$(jq -r 'select(.frame) | .affine_training_to_scene // {} |
    [.a11, .a12, .a13, .a21, .a22, .a23] | map(. // "null") | join(" ")' \
    linux-windows.mp4.txt | paste -d ' ' - poses.txt |
  awk '{
    if ($1 == "null") { print "frame " NR ": not found"; next }
    split("50 40 589 40 50 439 589 439", c, " ")
    for (k = 1; k <= 8; k += 2) {
      dx = ($1 * c[k] + $2 * c[k + 1] + $3) - ($7 * c[k] + $8 * c[k + 1] + $9)
      dy = ($4 * c[k] + $5 * c[k + 1] + $6) - ($10 * c[k] + $11 * c[k + 1] + $12)
      if (dx * dx + dy * dy >= 9) { print "frame " NR ": the pose is off by more than 3 pixels"; next }
    }
  }')
if [ "$(wc -l <poses.txt)" != "$frames" ]; then
  fail "the Windows clip generator wrote $(wc -l <poses.txt) poses instead of $frames"
elif [ -n "$far" ]; then
  fail "the Linux matcher on the Windows clip: $far"
else
  echo "windows.mp4: the Linux matcher finds every frame's pose within 3 pixels"
fi

# The Windows matcher's side-by-side video (--output): the Linux matcher reads every frame of
# it at the side-by-side size and finds the object in each (the training picture is in it).
timeout 300 "$wine" "$windows_match" --video linux.mp4 --output side-by-side.mkv \
  training_image.bmp >/dev/null
timeout 300 "$linux_match" --json --video side-by-side.mkv training_image.bmp \
  >side-by-side.jsonl
size=$(jq -r 'select(.video) | "\(.video.width) x \(.video.height)"' side-by-side.jsonl)
found=$(jq -s 'map(select(.found == true)) | length' side-by-side.jsonl)
if [ "$size" != "1280 x 480" ] || [ "$found" != "$frames" ]; then
  fail "the Windows matcher's --output video: $size, the object found in $found frames"
else
  echo "side-by-side.mkv: $size, the object found in all $found frames"
fi

# Sources that cannot be played: the same exit status and line on both.
refused() {
  local linux_source=$1 windows_source=$2 expected=$3 linux_status=0 windows_status=0
  timeout 300 "$linux_match" --json --video "$linux_source" training_image.bmp \
    >/dev/null 2>linux.err || linux_status=$?
  timeout 300 "$wine" "$windows_match" --json --video "$windows_source" training_image.bmp \
    >/dev/null 2>windows.err || windows_status=$?
  local linux_line windows_line
  linux_line=$(cat linux.err)
  windows_line=$(tr -d '\r' <windows.err)
  if [ "$linux_status" != 1 ] || [ "$windows_status" != 1 ]; then
    fail "$windows_source: exit $windows_status on Windows, $linux_status on Linux (expected 1)"
  elif [ "$linux_line" != "harrissift-match: cannot open video: $expected: $linux_source" ] ||
    [ "$windows_line" != "harrissift-match: cannot open video: $expected: $windows_source" ]; then
    fail "$windows_source: '$windows_line' on Windows, '$linux_line' on Linux"
  else
    echo "$windows_source: $expected"
  fi
}
mkdir folder
refused /dev/video99 /dev/video99 "no such file or device"
refused /dev/video99 "video=No Such Camera" "no such file or device"
refused /dev/null NUL "not a video (not a regular file)"
refused folder folder "not a video"
exit "$status"
