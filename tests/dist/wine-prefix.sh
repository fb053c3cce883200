# Sourced by the bundle tests. use_wine DIR: Wine quiet, with no display
# and without the Mono and Gecko installers it would otherwise offer, in a
# fresh prefix under DIR, as on a machine that never ran Wine (about 10 s
# to make), unless WINEPREFIX names one already.
use_wine() {
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
    unset DISPLAY WAYLAND_DISPLAY
    [ -z "${WINEPREFIX:-}" ] || return 0
    export WINEPREFIX="$1/wine"
    wineboot --init >/dev/null 2>&1 || { echo "wineboot --init failed" >&2; exit 1; }
    wineserver -w
}
