#!/bin/sh
# make test-rebuild: a release rebuilt from its dist folder DIST alone, Qt
# and all, must give the very programs it ships. For each TARGET:
#   windows       in a fresh minimal root (dev/root-tarball) of the Debian
#                 release dev/manifest names the rebuild one, into
#                 which only a copy of DIST goes: the source tarball is
#                 unpacked there and netid's own packaging/windows/build
#                 builds the static Qt from DIST's Qt source package
#                 (NETID_QT_SOURCE), with an empty cache and Debian's
#                 packages, and netid.exe against it; which must be byte
#                 for byte the netid.exe in DIST's zip (an unsigned one).
#   linux         on this machine, with an empty NETID_CACHE, from the
#                 source tarball unpacked outside any clone:
#                 packaging/linux/dist makes its own build root and builds
#                 the Qts and netids there and packs them, and
#                 packaging/rpm/dist and packaging/deb/build pack those
#                 netids as RPMs and Debian packages; each tarball and
#                 package must be byte for byte DIST's.
#   linux-steps   in a fresh minimal root of that release, into which only
#                 a copy of DIST goes, the steps of the x86_64 tarball's
#                 third-party/Qt-SOURCE.txt ("Relinking netid with a
#                 changed Qt") run as written there, one shell from the
#                 first to the last, with Qt left unchanged; the netid
#                 they build must be byte for byte the tarball's.
#   windows-steps the same with the zip's Qt-SOURCE.txt, whose steps build
#                 netid.exe, which must be the zip's.
# It builds each Qt from scratch (minutes): run before a release, not in CI.
#   packaging/source/tests/rebuild.sh DIST [TARGET...]  (as root; default:
#                                                      both targets)
set -eu
log_name=test-rebuild usage="DIST [TARGET...]"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"

dist=$(cd "$1" && pwd)
shift
targets=${*:-windows linux}
[ "$(id -u)" -eq 0 ] || die "needs root, to make and enter a Debian root"
need_mount_namespace
jobs=${JOBS:-$(nproc)}
version=$(netid_version)
name=netid-$version
tarball=$dist/$(source_tarball_name)
[ -f "$tarball" ] || die "no $tarball in $dist: make dist-source writes it"
sh "$top/dev/ensure-packages" test-rebuild
# The files are the ones the release lists.
if [ -f "$dist/SHA256SUMS" ]; then
    (cd "$dist" && sha256sum --check --quiet --strict SHA256SUMS) || die "$dist does not match its SHA256SUMS"
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/netid-rebuild.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Where diffoscope's report of a difference is kept, the rest going.
report=$top/build/rebuild
mkdir -p "$report"

# compare SHIPPED BUILT NAME: the programs' bytes, and the time taken.
compare() {
    log "$3 rebuilt from $dist in $(($(date +%s) - started)) s"
    sh "$top/dev/compare" "$1" "$2" "$report/$3.diffoscope.txt"
}

# steps SHIPPED QT_SOURCE BUILT NAME: in a fresh minimal root of the
# rebuild release, holding a copy of DIST alone, the commands of the
# relinking steps of QT_SOURCE (a Qt-SOURCE.txt: the lines indented as
# commands, eight spaces, from the section's title to the line after the
# steps; the zip's text ends its lines for Notepad, CR LF, which a terminal
# does not pass on) run as written, in one shell from DIST's copy; BUILT, the
# program they build (relative to it), must be SHIPPED.
steps() {
    awk '{ sub(/\r$/, "") } /^Relinking netid/ { on = 1 } /^Run with/ { on = 0 } on && /^        [^ ]/ { sub(/^        /, ""); print }' \
        "$2" > "$work/steps"
    [ -s "$work/steps" ] || die "no steps found in $2"
    root=$work/root
    suite=$(one_release rebuild)
    unpack_root "$root" "$suite"
    mkdir -p "$root/release"
    cp -a "$dist/." "$root/release/dist/"
    cp "$work/steps" "$root/release/steps"
    log "the steps of $4's Qt-SOURCE.txt in a fresh $suite root from $dist alone (log: $report/$4.log):"
    sed 's/^/    /' "$work/steps" >&2
    sh "$top/dev/chroot-run" "$root" sh -euc 'cd /release/dist && . /release/steps' > "$report/$4.log" 2>&1 \
        || { tail -40 "$report/$4.log" >&2; die "the steps of $4's Qt-SOURCE.txt failed"; }
    compare "$1" "$root/release/dist/$3" "$4"
    rm -rf "$root"
}

for target in $targets; do
    started=$(date +%s)
    case $target in
    windows)
        zip=$dist/$(artefact_name windows x86)
        [ -f "$zip" ] || die "no $zip: make dist-windows writes it"
        unzip -p "$zip" netid.exe > "$work/shipped-netid.exe"
        root=$work/root
        suite=$(one_release rebuild)
        unpack_root "$root" "$suite"
        mkdir -p "$root/release"
        cp -a "$dist/." "$root/release/dist/"
        log "building Qt and netid.exe in a fresh $suite root from $dist alone (log: $report/windows.log)"
        # shellcheck disable=SC2016 # the inner sh expands them
        sh "$top/dev/chroot-run" "$root" sh -euc '
            cd /release
            tar -xzf "dist/$1"
            cd "$2"
            [ ! -e .git ] || { echo "a clone, not a source tarball" >&2; exit 1; }
            NETID_QT_SOURCE=/release/dist JOBS=$3 sh packaging/windows/build --no-tests' \
            sh "$(basename "$tarball")" "$name" "$jobs" > "$report/windows.log" 2>&1 \
            || { tail -40 "$report/windows.log" >&2; die "the Windows build from $dist failed"; }
        compare "$work/shipped-netid.exe" "$root/release/$name/build/windows/netid.exe" netid.exe
        rm -rf "$root"
        ;;
    linux)
        mkdir -p "$work/linux/dist"
        tar -xzf "$tarball" -C "$work/linux"
        tree=$work/linux/$name
        log "building the Qts, the netids, their tarballs and packages for Linux with an empty cache from $dist alone (log: $report/linux.log)"
        # set -e does not hold on the left of ||: each step says its own failure.
        (
            export NETID_CACHE="$work/linux/cache" NETID_QT_SOURCE="$dist" JOBS="$jobs" DIST_DIR="$work/linux/dist"
            sh "$tree/packaging/linux/dist" || exit 1
            set --
            for arch in $(artefact_arches linux); do
                set -- "$@" "$arch" "$tree/build/linux-static/$arch"
            done
            sh "$tree/packaging/rpm/dist" "$@" || exit 1
            sh "$tree/packaging/deb/build" "$@"
        ) > "$report/linux.log" 2>&1 \
            || { tail -40 "$report/linux.log" >&2; die "the Linux build from $dist failed"; }
        for shipped in "$dist"/netid-*-linux-*.tar.gz "$dist"/netid-*.rpm "$dist"/netid_*.deb; do
            [ ! -f "$shipped" ] || [ -f "$work/linux/dist/$(basename "$shipped")" ] ||
                die "$(basename "$shipped") of $dist was not made again"
        done
        for built in "$work/linux/dist"/*.tar.gz "$work/linux/dist"/*.rpm "$work/linux/dist"/*.deb; do
            file=$(basename "$built")
            [ -f "$dist/$file" ] || die "the Linux build made $file, which $dist does not hold"
            compare "$dist/$file" "$built" "$file"
        done
        rm -rf "$work/linux"
        ;;
    linux-steps)
        shipped=$dist/$(artefact_name linux x86_64)
        [ -f "$shipped" ] || die "no $shipped: make dist-linux-static writes it"
        tar -xzf "$shipped" -C "$work" --transform='s|^[^/]*|shipped|' "$name/netid" "$name/third-party/Qt-SOURCE.txt"
        steps "$work/shipped/netid" "$work/shipped/third-party/Qt-SOURCE.txt" \
            "$name/build/linux-static/x86_64/netid" netid-linux-steps
        ;;
    windows-steps)
        zip=$dist/$(artefact_name windows x86)
        [ -f "$zip" ] || die "no $zip: make dist-windows writes it"
        mkdir -p "$work/shipped"
        unzip -p "$zip" netid.exe > "$work/shipped/netid.exe"
        unzip -p "$zip" third-party/Qt-SOURCE.txt > "$work/shipped/Qt-SOURCE.txt"
        steps "$work/shipped/netid.exe" "$work/shipped/Qt-SOURCE.txt" "$name/build/windows/netid.exe" netid.exe-steps
        ;;
    *) die "no target '$target' (windows, linux, linux-steps, windows-steps)" ;;
    esac
done
