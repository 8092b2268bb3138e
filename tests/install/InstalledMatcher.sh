#!/usr/bin/env bash
# Checks an installed tree: the files are where the README says, the installed matcher gives
# on the installed samples what the built one gives on the source tree's (times aside), every
# program has a manual page with every option of its --help text, and the installed demo
# started outside the samples' folder says that it cannot open its camera.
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
# has_line_starting FILE TEXT: a line of FILE starts with TEXT, taken literally.
has_line_starting() {
  text=$2 awk 'index($0, ENVIRON["text"]) == 1 { found = 1 } END { exit !found }' "$1"
}

samples=$prefix/share/harrissift
expected=(share/harrissift/training_image.bmp
  share/harrissift/scene_left.bmp share/harrissift/scene_pose.txt
  share/doc/harrissift/LICENSE share/doc/harrissift/README.md)
for program in "${programs[@]}"; do expected+=("share/man/man1/$program.1.gz"); done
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

# The manual pages: a section 1 page named after each program, with every option of its
# --help text (the demo takes none).
for program in "${programs[@]}"; do
  man_page=$prefix/share/man/man1/$program.1.gz
  gzip -t "$man_page" || fail "the manual page of $program is not a gzip file"
  gzip -dc "$man_page" >"$work/page.1"
  roff_name=${program//-/'\-'} # as roff writes it, harrissift\-match
  has_line_starting "$work/page.1" ".TH $(tr a-z A-Z <<<"$roff_name") 1 " ||
    fail "no .TH line in the manual page of $program"
  has_line_starting "$work/page.1" "$roff_name \\- " ||
    fail "no NAME line in the manual page of $program"
  if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -ww -z "$work/page.1" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about the manual page of $program: $warnings"
  fi
  [ "$program" != harrissift-demo ] || continue
  "$prefix/bin/$program" --help >"$work/help.txt" || fail "$program --help failed"
  options=$(sed -n 's/^    \(--*[a-z][a-z-]*\).*/\1/p' "$work/help.txt")
  [ -n "$options" ] || fail "no options found in $program --help"
  for option in $options; do
    grep -qF "\\fB${option//-/'\-'}\\fR" "$work/page.1" ||
      fail "the manual page of $program lacks $option"
  done
done

# The demo reads its two pictures from the working directory; elsewhere it names the first.
if [[ " ${programs[*]} " == *" harrissift-demo "* ]]; then
  mkdir "$work/empty"
  status=0
  (cd "$work/empty" && "$prefix/bin/harrissift-demo") >"$work/demo.txt" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "the demo outside the samples' folder ended with $status, not 1"
  printf 'error: could not open camera\n' | cmp -s - "$work/demo.txt" ||
    fail "the demo outside the samples' folder said: $(cat "$work/demo.txt")"
fi
echo "installed tree, matcher, manual pages and demo start: ok"
