# Sourced by the Windows build and the zip's tests: the one Wine
# environment netid.exe runs in.
# shellcheck shell=sh
#
# wine_environment PREFIX: 32-bit Wine, quiet, no display, no Mono or
# Gecko installers, in PREFIX, made first unless ready (a fresh folder is
# a machine that never ran Wine).
wine_environment() {
    export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
    unset DISPLAY WAYLAND_DISPLAY
    [ -f "$WINEPREFIX/.ready" ] && return 0
    wineboot --init >/dev/null 2>&1 || { echo "wineboot --init failed in $WINEPREFIX" >&2; exit 1; }
    wineserver -w
    touch "$WINEPREFIX/.ready"
}
