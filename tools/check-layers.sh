#!/usr/bin/env bash
# Fails when a source includes a header of a layer above its own.
#
# Every module may include its own headers and those of the modules it builds on, directly
# or through others; the table below is that graph, the same one the libraries' DEPS in the
# CMakeLists.txt files link. A module's tests (tests/<module>/) may include what the module
# may, and the test helpers of those modules. Benchmarks (bench/) and tools (tools/) are
# programs on top of every library and may include any of them, but no test.
#
# Project headers are included by their path from the repository root ("image/PixelImage.h");
# only a header in the including file's own folder may be named alone ("GuiTestSupport.h").
# A folder missing from the table fails the check, so that a new module gets its place.
#
# With a second argument, the link graph CMake wrote (project_write_layer_graph: one line
# "folder: folders it links" per folder of libraries), the table must also agree with the
# links: a library links only what the table puts below it, and every module the table says
# a library builds on is among what it links, directly or through others.
#
#   tools/check-layers.sh [SOURCE_ROOT [LINK_GRAPH]]   (default: the repository this script is in)
set -euo pipefail
link_graph=${2:-}
if [ -n "$link_graph" ]; then link_graph=$(realpath "$link_graph"); fi
cd "${1:-$(dirname "$0")/..}"

# module -> the modules it builds on directly.
declare -A builds_on=(
  [diagnostics]=""
  [accel]="diagnostics"
  [numerics]="diagnostics"
  [image]="numerics accel"
  [picture]="image"
  [features]="image numerics accel"
  [matching]="numerics accel"
  [capture]="image"
  [gui]="image"
  [gui/qt6]="gui"
  [gui/win32]="gui"
  [app]="capture features matching gui"
  [app/match]="app picture"
  [app/live]="app picture"
  [python]="app picture"
)
# Test folder -> the module it tests.
declare -A tests_of=(
  [tests/diagnostics]=diagnostics
  [tests/accel]=accel
  [tests/numerics]=numerics
  [tests/image]=image
  [tests/picture]=picture
  [tests/features]=features
  [tests/matching]=matching
  [tests/capture]=capture
  [tests/gui]="gui/qt6 gui/win32"
  [tests/app]=app
  [tests/match]=app/match
)
# Folders of programs above every library.
programs=(bench tools)

# Every module a module may include: itself and everything it builds on, transitively.
declare -A allowed=()
closure() {
  local seen=" $1 " queue=("$1") d
  while [ ${#queue[@]} -gt 0 ]; do
    for d in ${builds_on[${queue[0]}]}; do
      case "$seen" in *" $d "*) ;; *) seen+="$d "; queue+=("$d") ;; esac
    done
    queue=("${queue[@]:1}")
  done
  echo "$seen"
}
for m in "${!builds_on[@]}"; do allowed[$m]=$(closure "$m"); done
for t in "${!tests_of[@]}"; do
  set=" "
  for m in ${tests_of[$t]}; do set+="${allowed[$m]} "; done
  # The test helpers of every module below, found under tests/ by the same names.
  for m in $set; do
    for tt in "${!tests_of[@]}"; do
      case " ${tests_of[$tt]} " in *" $m "*) set+="$tt " ;; esac
    done
  done
  allowed[$t]="$set"
done
every_library=" ${!builds_on[*]} "

# The layer a path belongs to: the longest known folder it lies in, or nothing.
layer_of() {
  local path=$1 dir
  dir=${path%/*}
  [ "$dir" = "$path" ] && return
  while :; do
    if [ -n "${builds_on[$dir]+x}" ] || [ -n "${tests_of[$dir]+x}" ]; then
      echo "$dir"
      return
    fi
    for p in "${programs[@]}"; do
      if [ "$dir" = "$p" ]; then
        echo "$dir"
        return
      fi
    done
    case "$dir" in */*) dir=${dir%/*} ;; *) return ;; esac
  done
}
is_program() { for p in "${programs[@]}"; do [ "$1" = "$p" ] && return 0; done; return 1; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard \
    '*.cpp' '*.h' '*.hpp' '*.cc' '*.c' '*.inl' | sort -u)
else
  mapfile -t files < <(find . -path ./build -prune -o \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.c' \
    -o -name '*.inl' \) -type f -print | sed 's|^\./||' | sort)
fi

failures=0
checked=0
report() {
  echo "$1"
  failures=$((failures + 1))
}
declare -A layer_cache=()
include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]*)[">]'
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  checked=$((checked + 1))
  from=$(layer_of "$file")
  if [ -z "$from" ]; then
    report "$file: its folder has no layer in tools/check-layers.sh"
    continue
  fi
  while IFS=: read -r line text; do
    [[ $text =~ $include_pattern ]] || continue
    header=${BASH_REMATCH[2]}
    quoted=0
    [ "${BASH_REMATCH[1]}" = '"' ] && quoted=1
    # A header named alone must lie beside the including file.
    if [ "$quoted" = 1 ] && [ "${header#*/}" = "$header" ]; then
      [ -f "$(dirname "$file")/$header" ] ||
        report "$file:$line: \"$header\" is not in its folder; name project headers by their path from the repository root"
      continue
    fi
    case "$header" in
      ../* | */../* | ./*)
        report "$file:$line: \"$header\": name project headers by their path from the repository root"
        continue
        ;;
    esac
    if [ -z "${layer_cache[$header]+x}" ]; then
      if [ -f "$header" ]; then
        layer_cache[$header]=$(layer_of "$header")
        [ -n "${layer_cache[$header]}" ] || layer_cache[$header]="?"
      else
        layer_cache[$header]=""
      fi
    fi
    to=${layer_cache[$header]}
    # Not a file of this tree: a system or library header.
    [ -z "$to" ] && continue
    if [ "$to" = "?" ]; then
      report "$file:$line: includes $header, whose folder has no layer in tools/check-layers.sh"
      continue
    fi
    [ "$to" = "$from" ] && continue
    if is_program "$from"; then
      case "$every_library" in *" $to "*) continue ;; esac
      report "$file:$line: $from includes $header of $to; programs include libraries only"
      continue
    fi
    case "${allowed[$from]:-}" in *" $to "*) continue ;; esac
    below=$(tr ' ' '\n' <<<"${allowed[$from]}" | grep -vx -e '' -e "$from" | paste -sd ' ')
    report "$file:$line: $from includes $header of $to, which is not below it ($from may include ${below:-only itself})"
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done

# The table against the libraries' links.
link_message=""
if [ -n "$link_graph" ]; then
  declare -A links=()
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    links[${line%%:*}]=${line#*:}
  done <"$link_graph"
  # Every module a library links, directly or through others.
  link_closure() {
    local seen=" $1 " queue=("$1") d
    while [ ${#queue[@]} -gt 0 ]; do
      for d in ${links[${queue[0]}]:-}; do
        case "$seen" in *" $d "*) ;; *) seen+="$d "; queue+=("$d") ;; esac
      done
      queue=("${queue[@]:1}")
    done
    echo "$seen"
  }
  for m in "${!links[@]}"; do
    if [ -z "${builds_on[$m]+x}" ]; then
      report "$link_graph: the libraries of $m have no row in tools/check-layers.sh"
      continue
    fi
    for d in ${links[$m]}; do
      case "${allowed[$m]}" in *" $d "*) ;; *)
        report "$m links $d in CMake, which the table of tools/check-layers.sh does not put below it" ;;
      esac
    done
    linked=$(link_closure "$m")
    for d in ${builds_on[$m]}; do
      case "$linked" in *" $d "*) ;; *)
        report "the table of tools/check-layers.sh lets $m build on $d, which its CMake DEPS do not link" ;;
      esac
    done
  done
  link_message=", and the table agrees with the libraries' links"
fi

if [ "$failures" -gt 0 ]; then
  echo "layers: $failures include(s) or links against the layer order"
  exit 1
fi
echo "layers: $checked files include only their own layer and those below$link_message"
