#!/usr/bin/env bash
# Runs a Windows test program under Wine, headless, in a throw-away prefix of
# its own under the build folder (the current folder of the test), so that a
# run never depends on a user's prefix or display. Wine creates the prefix on
# its first start, which takes some seconds.
set -euo pipefail
export WINEPREFIX="${RG_WINE_PREFIX:-$PWD/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
