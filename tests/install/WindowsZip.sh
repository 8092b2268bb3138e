#!/usr/bin/env bash
# The Windows download: CPack makes the ZIP of the cross build, which is unpacked into a new
# folder; the folder must hold the programs, the samples, the README, the licence and the
# licence texts of what the programs link, and the programs must run from it under Wine: the
# matcher finds the object in the samples, the demo shows it and ends when closed (the
# demo's own end-to-end test, on the unpacked files). With HARRISSIFT_ZIP_VIDEO set (a build
# with the video programs) the ZIP must also hold those and the licences of FFmpeg and zlib,
# and the unpacked matcher must find the object in every frame of the unpacked clip
# generator's clip. With HARRISSIFT_ZIP_LIBJPEG set (JPEG through libjpeg built for Windows)
# the ZIP must hold libjpeg-turbo's licence texts as well.
#
#   WindowsZip.sh CPACK BUILD_DIR WINE WMCLOSE CHECKER DEMO_END_TO_END
set -euo pipefail
cpack=$1
build=$2
wine=$3
wmclose=$4
checker=$5
end_to_end=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not make the ZIP"; }
zips=("$work"/package/*.zip)
[ ${#zips[@]} = 1 ] && [ -f "${zips[0]}" ] || fail "cpack made no ZIP"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "${zips[0]}") || fail "the ZIP does not unpack"
top=("$work"/unpacked/*)
[ ${#top[@]} = 1 ] && [ -d "${top[0]}" ] || fail "the ZIP does not hold one folder"
top=${top[0]}
for file in harrissift-demo.exe harrissift-match.exe training_image.bmp scene_left.bmp \
  README.md LICENSE licences/gcc-runtime.txt licences/mingw-w64-runtime.txt licences/CLI11.txt \
  licences/nlohmann-json.txt; do
  [ -s "$top/$file" ] || fail "the ZIP lacks $file"
done
if [ -n "${HARRISSIFT_ZIP_LIBJPEG:-}" ]; then
  for file in licences/libjpeg-turbo.txt licences/libjpeg-turbo-LICENSE.txt; do
    [ -s "$top/$file" ] || fail "the ZIP lacks $file"
  done
fi
echo "ZIP $(basename "${zips[0]}"): $(cd "$top" && find . -type f | sort | tr '\n' ' ')"
# The video programs, when built, with the licences of FFmpeg and zlib.
if [ -n "${HARRISSIFT_ZIP_VIDEO:-}" ]; then
  for file in harrissift-live.exe harrissift-clipgen.exe licences/FFmpeg.txt \
    licences/FFmpeg-LGPL-2.1.txt licences/zlib.txt; do
    [ -s "$top/$file" ] || fail "the ZIP lacks $file"
  done
  (cd "$top" && timeout 300 "$wine" ./harrissift-clipgen.exe training_image.bmp clip.avi \
    poses.txt 3 && timeout 300 "$wine" ./harrissift-match.exe --json --video clip.avi \
    training_image.bmp) >"$work/video.jsonl" || fail "the unpacked video programs failed"
  [ "$(tr -d '\r' <"$work/video.jsonl" | jq -s 'map(select(.found == true)) | length')" = 3 ] ||
    fail "the unpacked matcher did not find the object in the 3 frames of the unpacked clip generator's clip"
fi

(cd "$top" && timeout 300 "$wine" ./harrissift-match.exe --json training_image.bmp \
  scene_left.bmp) >"$work/match.json" || fail "the unpacked matcher failed"
jq -e '.scenes[0].found == true' "$work/match.json" >/dev/null ||
  fail "the unpacked matcher did not find the object in the samples"

HARRISSIFT_E2E_RUNNER=$wine bash "$end_to_end" "$top/harrissift-demo.exe" "$wmclose" \
  "$checker" "$top"
