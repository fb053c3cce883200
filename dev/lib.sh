# Sourced by netid's scripts: what every one of them needs.
#   . "$top/dev/lib.sh"      (top: the top of the source tree)
# shellcheck shell=sh

# Where slow set-up is kept between runs (toolchains, static Qts, Debian
# roots), outside the tree: $NETID_CACHE, by default ~/.cache/netid.
# shellcheck disable=SC2034 # for the scripts that source this file
netid_cache=${NETID_CACHE:-$HOME/.cache/netid}

# log MESSAGE... and die MESSAGE...: one line on stderr, named after the
# script (log_name, when the script sets it, else its file name).
log() { echo "${log_name:-$(basename "$0")}: $*" >&2; }
die() {
    log "$@"
    exit 1
}

# The project's version, from CMakeLists.txt's project().
# shellcheck disable=SC2154 # top: set by the script that sources this file
netid_version() { sh "$top/dev/version"; }

# A version or a list of names as a part of a file name: every character
# but letters, digits and . + - becomes _.
file_part() { printf '%s\n' "$*" | tr -c 'A-Za-z0-9.+\n-' _; }

# publish WORK DEST: moves WORK, made whole, to DEST in one rename, so that
# nothing ever finds DEST half made. When another run published DEST
# meanwhile, its copy is kept and WORK removed.
publish() {
    mv -T "$1" "$2" 2>/dev/null && return 0
    rm -rf "$1"
    [ -e "$2" ] || die "could not move $1 to $2"
}

# root_tarball TARBALL DIR MAKER [ARG...]: DIR becomes a fresh copy of the
# Debian root cached as TARBALL. The first time, MAKER ROOT ARG... makes
# that root (in a work folder beside TARBALL), which is then packed and
# published as TARBALL.
root_tarball() {
    tarball=$1 dir=$2
    shift 2
    if [ ! -f "$tarball" ]; then
        mkdir -p "$(dirname "$tarball")"
        work=$(mktemp -d "$tarball.XXXXXX")
        log "making $(basename "$tarball") (once; cached in $(dirname "$tarball"))"
        "$@" "$work/root" || { rm -rf "$work"; die "could not make the root for $tarball"; }
        tar -C "$work/root" --numeric-owner -czf "$work/root.tar.gz" .
        publish "$work/root.tar.gz" "$tarball"
        rm -rf "$work"
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    tar -C "$dir" --numeric-owner -xzf "$tarball"
}

# packages LIST...: the Debian packages of the named lists in dev/packages.
packages() {
    for list in "$@"; do
        line=$(grep "^$list:" "$top/dev/packages") || die "dev/packages has no list '$list'"
        printf '%s\n' "${line#*:}"
    done | xargs
}
