# Sourced by the Windows build and the bundle's tests: the one Wine
# environment they run netid.exe in.
# shellcheck shell=sh
#
# wine_environment PREFIX: Wine for 32-bit programs, quiet, with no display
# and without the Mono and Gecko installers it would otherwise offer, in
# the prefix PREFIX, made first (about 10 s) unless it is ready: a fresh
# folder gives a machine that never ran Wine.
wine_environment() {
    export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
    unset DISPLAY WAYLAND_DISPLAY
    [ -f "$WINEPREFIX/.ready" ] && return 0
    wineboot --init >/dev/null 2>&1 || { echo "wineboot --init failed in $WINEPREFIX" >&2; exit 1; }
    wineserver -w
    touch "$WINEPREFIX/.ready"
}
