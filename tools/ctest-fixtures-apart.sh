#!/usr/bin/env bash
# Runs a tree's tests so that a test which reads the files of a fixture (a file another test
# makes, such as the generated video clip) without requiring that fixture fails every time,
# not only when the scheduler happens to start it first:
#
#   tools/ctest-fixtures-apart.sh ctest --test-dir BUILD_DIR [CTEST_OPTION...]
#
# 1. the fixtures' cleanup tests, which remove their files (output shown only on failure);
# 2. every test that neither requires, sets up nor cleans up a fixture, in random order: the
#    fixtures' files do not exist now;
# 3. the tests that require a fixture, with its setup and cleanup, in random order.
# Every test runs once in 2 or 3, so the two ctest summaries add up to the whole tree. The
# list comes from `ctest --show-only=json-v1` (read with jq). tools/check.sh runs one tree so.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: tools/ctest-fixtures-apart.sh ctest --test-dir BUILD_DIR [CTEST_OPTION...]" >&2
  exit 2
fi
command -v jq >/dev/null || { echo "error: jq is needed (tools/install-deps.sh)" >&2; exit 1; }

listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
"$@" --show-only=json-v1 >"$listing"

# names FILTER: the anchored alternation of the test names that FILTER selects, as a ctest
# regular expression (its special characters quoted).
names() {
  jq -r --arg kinds "$1" '.tests[]
    | select(any(.properties[]?; .name as $n | $kinds | split(",") | index($n)))
    | .name' "$listing" |
    sed 's/[][\\.^$*+?()|{}]/\\&/g' | paste -sd '|' | sed 's/^\(..*\)$/^(\1)$/'
}
cleanups=$(names FIXTURES_CLEANUP)
fixtures=$(names FIXTURES_REQUIRED,FIXTURES_SETUP,FIXTURES_CLEANUP)

if [ -z "$fixtures" ]; then
  exec "$@" --schedule-random
fi
if [ -n "$cleanups" ]; then
  output=$(mktemp)
  "$@" -R "$cleanups" >"$output" 2>&1 || { cat "$output"; rm -f "$output"; exit 1; }
  rm -f "$output"
fi
status=0
echo "--- the tests outside the fixtures, the fixtures' files removed"
"$@" --schedule-random -E "$fixtures" || status=$?
echo "--- the tests of the fixtures"
"$@" --schedule-random -R "$fixtures" || status=$?
exit "$status"
