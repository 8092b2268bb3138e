#!/usr/bin/env bash
# Where the accelerator library may lie and whether the program loads it from there. For each
# row, a fresh folder gets a copy of the probe program in bin/ and the test double in the
# row's place; the probe runs with work/ as its working directory and prints the binding's
# load line (if any) before "main" and the number of bound slots.
#
#   LibrarySearchTest.sh PROBE DOUBLE PATH_VARIABLE linux|windows [RUNNER...]
#
# PATH_VARIABLE is the variable of the library search path (LD_LIBRARY_PATH; under Wine
# WINEPATH, which Wine adds to the program's PATH). RUNNER runs a Windows program (wine).
set -euo pipefail

probe=$1
double=$2
path_variable=$3
platform=$4
shift 4
runner=("$@")

# name  place of the double  loaded on linux  loaded on windows
rows=(
  "nowhere            none          no   no"
  "beside_executable  bin           no   yes"
  "working_directory  work          no   no"
  "library_path       lib           yes  no"
)

loaded_output=$'info: loaded Quorvel Performance Primitives (QVA)\nmain\nbound: 6'
unloaded_output=$'main\nbound: 0'

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
for row in "${rows[@]}"; do
  read -r name place linux windows <<<"$row"
  expected=$linux
  if [ "$platform" = windows ]; then expected=$windows; fi

  folder=$scratch/$name
  mkdir -p "$folder/bin" "$folder/work" "$folder/lib"
  cp "$probe" "$folder/bin/"
  if [ "$place" != none ]; then cp "$double" "$folder/$place/"; fi

  status=0
  output=$(cd "$folder/work" &&
    env -u LD_LIBRARY_PATH -u WINEPATH "$path_variable=$folder/lib" \
      timeout 60 "${runner[@]}" "$folder/bin/$(basename "$probe")" </dev/null) || status=$?
  output=${output//$'\r'/}

  want=$unloaded_output
  if [ "$expected" = yes ]; then want=$loaded_output; fi
  if [ "$status" -ne 0 ] || [ "$output" != "$want" ]; then
    echo "FAILED $name: library in $place, expected loaded=$expected (exit code $status):"
    printf '%s\n' "$output"
    failures=$((failures + 1))
  else
    echo "ok     $name: library in $place, loaded=$expected"
  fi
done
exit $((failures > 0))
