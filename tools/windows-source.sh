# Sourced by tools/windows-ffmpeg.sh and tools/windows-libjpeg.sh, which cross-build a Debian
# source package once into a cache folder of their own: the cache's lock and stamp, and the
# fetch of the source through an apt state of the script's own (a sources list with deb-src
# lines for the Debian archives the system's apt already reads, taken from its configuration
# at each fetch, and lists and package cache folders in the cache folder, all passed by -o
# options). The system's apt configuration, lists and cache are never changed.

# cache_is_current CACHE STAMP_TEXT: takes the cache folder's lock, held until the calling
# script ends (two checks started at the same time build once: the second waits and then finds
# the stamp), and succeeds when the cache was built with STAMP_TEXT.
cache_is_current() {
  mkdir -p "$1"
  exec 9>"$1/lock"
  flock 9
  [ -f "$1/stamp" ] && [ "$(cat "$1/stamp")" = "$2" ]
}

# fetch_source TOOL CACHE PACKAGE VERSION: unpacks the source package PACKAGE=VERSION, with
# Debian's patches applied, into CACHE/scratch (made afresh) and sets source_dir to its folder.
# TOOL names the calling script in messages.
fetch_source() {
  local tool=$1 cache=$2 package=$3 version=$4
  local state=$cache/apt
  rm -rf "$cache/scratch"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts" "$cache/scratch"
  # Source lines for the Debian archives the system's apt reads (the origin comes from their
  # release files, so the system's own lists must have been fetched once).
  lines() {
    apt-get indextargets --format 'deb-src $(REPO_URI) $(RELEASE) $(COMPONENT)' \
      'Created-By: Packages' 'Origin: Debian' | sort -u
  }
  if [ -z "$(lines)" ]; then
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
  fi
  lines >"$state/sources.list"
  if [ ! -s "$state/sources.list" ]; then
    echo "$tool: error: the system's apt reads no Debian archive" >&2
    exit 1
  fi
  local apt=(-o "Dir::Etc::sourcelist=$state/sources.list" -o "Dir::Etc::sourceparts=$state/parts"
    -o "Dir::State::lists=$state/lists" -o "Dir::Cache=$state/cache")
  # As root apt would fetch as its unprivileged user, who cannot write into this cache folder.
  [ "$(id -u)" -eq 0 ] && apt+=(-o APT::Sandbox::User=root)
  apt-get "${apt[@]}" -qq update
  # apt checks the files against the signed source index and dpkg-source applies Debian's
  # patches.
  (cd "$cache/scratch" && apt-get "${apt[@]}" -qq source "$package=$version" >source.log 2>&1) || {
    cat "$cache/scratch/source.log" >&2
    echo "$tool: error: the source package $package $version could not be fetched" >&2
    exit 1
  }
  source_dir=$(find "$cache/scratch" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n1)
}
