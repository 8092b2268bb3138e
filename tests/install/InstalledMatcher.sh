#!/usr/bin/env bash
# Checks an installed tree: the files are where the README says, the installed matcher gives
# on the installed samples what the built one gives on the source tree's (times aside), and
# the manual page has every option of the --help text.
#
#   InstalledMatcher.sh PREFIX BUILT_MATCHER SOURCE_DATA [OTHER_PROGRAM...]
set -euo pipefail

prefix=$1
built=$2
data=$3
programs=(harrissift-match "${@:4}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

samples=$prefix/share/harrissift
man_page=$prefix/share/man/man1/harrissift-match.1.gz
expected=(share/harrissift/training_image.bmp
  share/harrissift/scene_left.bmp share/harrissift/scene_pose.txt
  share/man/man1/harrissift-match.1.gz share/doc/harrissift/LICENSE
  share/doc/harrissift/README.md)
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for program in "${programs[@]}"; do
  [ -f "$prefix/bin/$program" ] && [ -x "$prefix/bin/$program" ] ||
    fail "not installed as a program: bin/$program"
done

# The text report without its times, which differ from run to run.
report() { sed -e 's/ (ms: [^)]*)$//' -e '/^  times (ms):/d'; }
(cd "$samples" && "$prefix/bin/harrissift-match" training_image.bmp scene_left.bmp) \
  >"$work/installed.txt" || fail "the installed matcher failed on the installed samples"
(cd "$data" && "$built" training_image.bmp scene_left.bmp) >"$work/built.txt" ||
  fail "the built matcher failed on the samples"
report <"$work/installed.txt" >"$work/installed-report.txt"
report <"$work/built.txt" >"$work/built-report.txt"
diff -u "$work/built-report.txt" "$work/installed-report.txt" ||
  fail "the installed matcher's report differs from the built one's"
grep -q '^  matches kept by RANSAC: ' "$work/installed-report.txt" ||
  fail "no RANSAC line in the report"

# The manual page: a section 1 page named after the program, with every option of --help.
gzip -t "$man_page" || fail "the manual page is not a gzip file"
gzip -dc "$man_page" >"$work/page.1"
grep -q '^\.TH HARRISSIFT\\-MATCH 1 ' "$work/page.1" || fail "no .TH line in the manual page"
grep -q '^harrissift\\-match \\- ' "$work/page.1" || fail "no NAME line in the manual page"
if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -man -ww -z "$work/page.1" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
fi
options=$("$built" --help | sed -n 's/^    \(--*[a-z][a-z-]*\).*/\1/p')
[ -n "$options" ] || fail "no options found in --help"
for option in $options; do
  grep -qF "\\fB${option//-/\\-}\\fR" "$work/page.1" || fail "the manual page lacks $option"
done
echo "installed tree, matcher and manual page: ok"
