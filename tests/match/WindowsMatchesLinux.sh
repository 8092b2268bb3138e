#!/usr/bin/env bash
# The Windows matcher under Wine gives the Linux matcher's results: both run with --json on
# the bundled samples, as BMP and as PPM, in the same folder with the same arguments, and
# their documents must be equal once the stage times (times_ms), which differ from run to
# run, are left out. Run by the Windows step (tools/check-windows.sh), which builds the
# host's matcher from the same sources first: a host matcher older than the Windows one
# differs wherever the sources changed.
#
#   WindowsMatchesLinux.sh WINE WINDOWS_MATCH LINUX_MATCH DATA_DIR
set -euo pipefail
wine=$1
windows_match=$2
linux_match=$3
data=$4

for tool in jq convert; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/training_image.bmp" "$data/scene_left.bmp" "$work/"
cd "$work"
convert training_image.bmp -depth 8 training_image.ppm
convert scene_left.bmp -depth 8 scene_left.ppm

without_times='walk(if type == "object" then del(.times_ms) else . end)'
status=0
for form in bmp ppm; do
  arguments=(--json "training_image.$form" "scene_left.$form")
  timeout 300 "$linux_match" "${arguments[@]}" >"linux-$form.json"
  timeout 300 "$wine" "$windows_match" "${arguments[@]}" >"windows-$form.json"
  jq -S "$without_times" "linux-$form.json" >"linux-$form.txt"
  jq -S "$without_times" "windows-$form.json" >"windows-$form.txt"
  if ! cmp -s "linux-$form.txt" "windows-$form.txt"; then
    echo "FAIL: $form: the Windows matcher's results differ from Linux's"
    diff "linux-$form.txt" "windows-$form.txt" | head -40
    status=1
  elif [ "$(jq '.scenes | length' "linux-$form.txt")" != 1 ]; then
    echo "FAIL: $form: no scene in the results"
    status=1
  else
    echo "$form: equal ($(jq '.scenes[0].matches_kept' \
      "linux-$form.txt") kept matches)"
  fi
done
exit "$status"
