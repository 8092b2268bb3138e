#!/usr/bin/env bash
# The Windows picture library under Wine reads and writes the pixels the Linux one does: the
# bundled scene, made into PNG and JPEG files of several kinds by ImageMagick, is read by both
# platforms' harrissift-picturecompare and copied to PNG, and the Linux build compares the
# copies (size, gray or colour, pixels). PNG (gray, RGB, palette, interlaced, 16 bits, 8 bits
# with alpha) must
# give equal pixels, and so must JPEG where the Windows build decodes it with libjpeg as Linux
# does (JPEG_DECODER libjpeg); where the Windows Imaging Component decodes it (wic), at most
# kJpegLargest levels apart in at most kJpegPerMillion of a million values. A PNG written on
# Windows is read back on Linux with the pixels it was written from, and one written on Linux
# on Windows. Broken files are refused on both with the same reason. Run by the Windows step
# (tools/check-windows.sh), which builds the host's tool from the same sources.
#
#   WindowsPicturesMatchLinux.sh WINE WINDOWS_COMPARE LINUX_COMPARE DATA_DIR [JPEG_DECODER]
set -euo pipefail
wine=$1
windows_compare=$2
linux_compare=$3
data=$4
jpeg_decoder=${5:-libjpeg}
kJpegLargest=0
kJpegPerMillion=0
if [ "$jpeg_decoder" = wic ]; then
  # The measured difference (Wine 8.0 against Debian's libjpeg-turbo 2.1.5, 4:2:0, 4:4:4 and
  # progressive files: 23 to 33 of 921600 values one level apart), with room for other
  # versions.
  kJpegLargest=1
  kJpegPerMillion=100
fi

command -v convert >/dev/null || { echo "skipped: convert is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/scene_left.bmp" "$work/scene.bmp"
cd "$work"
convert scene.bmp -depth 8 rgb.png
convert scene.bmp -colorspace gray -type grayscale -depth 8 gray.png
convert scene.bmp -colors 200 -type palette -depth 8 palette.png
convert scene.bmp -depth 8 -interlace PNG interlaced.png
convert scene.bmp -depth 16 -define png:bit-depth=16 deep.png
convert scene.bmp -colorspace gray -type grayscale -depth 16 deepgray.png
# Alpha from 0 at the left edge to 1 at the right, composited onto black by both readers.
convert scene.bmp -alpha set -channel A -fx "i/w" -depth 8 alpha.png
convert scene.bmp -colorspace gray -alpha set -channel A -fx "i/w" -depth 8 grayalpha.png
convert scene.bmp -depth 8 colour.jpg
convert scene.bmp -depth 8 -quality 97 -sampling-factor 1x1 full.jpg
convert scene.bmp -depth 8 -interlace JPEG progressive.jpg
convert scene.bmp -colorspace gray -type grayscale -depth 8 gray.jpg

linux() { timeout 120 "$linux_compare" "$@"; }
windows() { timeout 120 "$wine" "$windows_compare" "$@" | tr -d '\r'; }
# "W x H KIND: N of M values differ, largest difference D" -> N M D
counts() { sed -E 's/.*: ([0-9]+) of ([0-9]+) values differ, largest difference ([0-9]+)$/\1 \2 \3/'; }

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

for picture in rgb gray palette interlaced deep deepgray alpha grayalpha colour.jpg full.jpg \
  progressive.jpg gray.jpg; do
  file=$picture
  [[ $file == *.jpg ]] || file=$picture.png
  linux copy "$file" "linux-$file.png"
  windows copy "$file" "windows-$file.png"
  result=$(linux compare "linux-$file.png" "windows-$file.png")
  read -r differing values largest < <(echo "$result" | counts)
  if [[ $file == *.png ]]; then
    [ "$differing" -eq 0 ] || fail "$file: $result"
  elif [ "$largest" -gt "$kJpegLargest" ] ||
    [ $((differing * 1000000)) -gt $((kJpegPerMillion * values)) ]; then
    fail "$file: $result (at most $kJpegLargest levels in $kJpegPerMillion per million allowed)"
  fi
  echo "$file: $result"
done

# Written on one platform, read on the other.
windows copy scene.bmp windows-written.png
windows copy gray.png windows-written-gray.png
linux copy scene.bmp linux-written.png
windows copy linux-written.png linux-written-read-on-windows.ppm
for pair in "windows-written.png scene.bmp" "windows-written-gray.png gray.png" \
  "linux-written-read-on-windows.ppm scene.bmp"; do
  read -r written original <<<"$pair"
  result=$(linux compare "$written" "$original")
  read -r differing _ _ < <(echo "$result" | counts)
  [ "$differing" -eq 0 ] || fail "$written: $result"
  echo "$written: $result"
done

# Broken files: the same one-line reason on both platforms.
head -c 30000 rgb.png >cut.png
head -c 3 colour.jpg >marker-only.jpg
head -c 40000 colour.jpg >cut.jpg
{ head -c 4 colour.jpg; head -c 60 /dev/zero | tr '\0' 'Z'; tail -c +65 colour.jpg; } >garbage.jpg
for broken in cut.png marker-only.jpg cut.jpg garbage.jpg; do
  linux_reason=$(linux copy "$broken" out.ppm 2>&1 || true)
  windows_reason=$(timeout 120 "$wine" "$windows_compare" copy "$broken" out.ppm 2>&1 |
    tr -d '\r' || true)
  if [ -z "$linux_reason" ] || [ "$linux_reason" != "$windows_reason" ]; then
    fail "$broken: Linux: '$linux_reason', Windows: '$windows_reason'"
  fi
  echo "$broken: $linux_reason"
done
exit "$status"
