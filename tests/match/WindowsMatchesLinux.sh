#!/usr/bin/env bash
# The Windows matcher under Wine gives the Linux matcher's results: both run with --json on
# the bundled samples, as BMP, PPM, PNG and JPEG, in the same folder with the same arguments,
# and their documents must be equal once the stage times (times_ms), which differ from run to
# run, are left out. JPEG is decoded by different code on the two platforms (libjpeg on Linux,
# the Windows Imaging Component on Windows) whose pixels may differ by a level here and there
# (see the README): its documents are equal when the pixels' differences move no feature, and
# otherwise the object must be found on both with poses that map every corner of the training
# picture to within kJpegCornerPx pixels of each other. Run by the Windows step
# (tools/check-windows.sh), which builds the host's matcher from the same sources first: a host
# matcher older than the Windows one differs wherever the sources changed.
#
#   WindowsMatchesLinux.sh WINE WINDOWS_MATCH LINUX_MATCH DATA_DIR
set -euo pipefail
wine=$1
windows_match=$2
linux_match=$3
data=$4
# The largest distance in pixels between the corners of the training picture mapped by the
# two platforms' poses on a JPEG scene, when their documents differ.
kJpegCornerPx=1.0

for tool in jq convert; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/training_image.bmp" "$data/scene_left.bmp" "$work/"
cd "$work"
for picture in training_image scene_left; do
  convert "$picture.bmp" -depth 8 "$picture.ppm"
  convert "$picture.bmp" -depth 8 "$picture.png"
  # ImageMagick's defaults: quality 92, chroma halved both ways (4:2:0), as cameras write.
  convert "$picture.bmp" -depth 8 "$picture.jpg"
done

without_times='walk(if type == "object" then del(.times_ms) else . end)'
# The largest distance between the corners of the training picture mapped by the first and
# the second document's affine pose.
corner_distance='
  def corners($w; $h): [[0, 0], [$w - 1, 0], [0, $h - 1], [$w - 1, $h - 1]];
  def map($a): [$a.a11 * .[0] + $a.a12 * .[1] + $a.a13, $a.a21 * .[0] + $a.a22 * .[1] + $a.a23];
  .[0].training as $t | .[0].scenes[0].affine_training_to_scene as $p
  | .[1].scenes[0].affine_training_to_scene as $q
  | [corners($t.width; $t.height)[] | (map($p)) as $u | (map($q)) as $v
     | (($u[0] - $v[0]) * ($u[0] - $v[0]) + ($u[1] - $v[1]) * ($u[1] - $v[1])) | sqrt] | max'
status=0
for form in bmp ppm png jpg; do
  arguments=(--json "training_image.$form" "scene_left.$form")
  timeout 300 "$linux_match" "${arguments[@]}" >"linux-$form.json"
  timeout 300 "$wine" "$windows_match" "${arguments[@]}" >"windows-$form.json"
  jq -S "$without_times" "linux-$form.json" >"linux-$form.txt"
  jq -S "$without_times" "windows-$form.json" >"windows-$form.txt"
  if [ "$(jq '.scenes | length' "linux-$form.txt")" != 1 ] ||
    [ "$(jq '.scenes[0].found' "linux-$form.txt")" != true ]; then
    echo "FAIL: $form: the Linux matcher did not find the object"
    status=1
  elif cmp -s "linux-$form.txt" "windows-$form.txt"; then
    echo "$form: equal ($(jq '.scenes[0].matches_kept' "linux-$form.txt") kept matches)"
  elif [ "$form" != jpg ]; then
    echo "FAIL: $form: the Windows matcher's results differ from Linux's"
    diff "linux-$form.txt" "windows-$form.txt" | head -40
    status=1
  elif [ "$(jq '.scenes[0].found' "windows-$form.txt")" != true ]; then
    echo "FAIL: jpg: the Windows matcher did not find the object"
    status=1
  else
    distance=$(jq -s "$corner_distance" "linux-$form.txt" "windows-$form.txt")
    if jq -e -n "$distance <= $kJpegCornerPx" >/dev/null; then
      echo "jpg: different, the poses' corners within $distance px of each other" \
        "(kept matches: Linux $(jq '.scenes[0].matches_kept' "linux-$form.txt")," \
        "Windows $(jq '.scenes[0].matches_kept' "windows-$form.txt"))"
    else
      echo "FAIL: jpg: the poses' corners lie up to $distance px apart" \
        "(at most $kJpegCornerPx allowed)"
      status=1
    fi
  fi
done
exit "$status"
