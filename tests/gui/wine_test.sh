#!/usr/bin/env bash
# Runs a test program of the Win32 backend on the X server named by DISPLAY, through Wine.
# Windows cannot be created without a display: with DISPLAY unset the test is skipped (77).
# tools/check-windows.sh provides the X server and the Wine prefix.
#
#   wine_test.sh PROGRAM WINE [ARGUMENTS...]
set -euo pipefail
program=$1
wine=$2
shift 2
if [ -z "${DISPLAY:-}" ]; then
  echo "skipped: no X server (DISPLAY is empty)"
  exit 77
fi
exec timeout 600 "$wine" "$program" "$@"
