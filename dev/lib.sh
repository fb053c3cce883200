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

# How a test says what it found, the same in every script: pass WHAT,
# fail WHAT and skip WHAT (a check there is nothing here to run on) print
# one line and count it, for the checks that go on after one fails; tally
# prints the counts and fails when a check failed. fail_now WHAT is fail
# WHAT for a check the rest cannot do without: the script stops there,
# with status 1.
passed=0 failed=0 skipped=0
pass() {
    echo "PASS: $*"
    passed=$((passed + 1))
}
fail() {
    log "FAIL: $*"
    failed=$((failed + 1))
}
fail_now() {
    fail "$@"
    exit 1
}
skip() {
    echo "SKIP: $*"
    skipped=$((skipped + 1))
}
tally() {
    echo "${log_name:-$(basename "$0")}: $passed passed, $failed failed$([ "$skipped" -eq 0 ] || echo ", $skipped skipped")"
    [ "$failed" -eq 0 ]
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

# unpack_root DIR [--add LIST] SUITE: DIR becomes a fresh copy of the
# Debian root of SUITE that dev/root-tarball makes (minbase, or with
# dev/packages' list LIST added), cached as mmdebstrap's tarball; enter it
# with dev/chroot-run.
# shellcheck disable=SC2154 # top: set by the script that sources this file
unpack_root() {
    unpack_dir=$1
    shift
    unpack_tarball=$(sh "$top/dev/root-tarball" "$@")
    rm -rf "$unpack_dir"
    mkdir -p "$unpack_dir"
    tar -C "$unpack_dir" --numeric-owner -xzf "$unpack_tarball"
}

# need_mount_namespace: stops, saying why, unless this system can make or
# enter a Debian root as dev/root-tarball and dev/chroot-run do, in a
# mount namespace of its own with private propagation; that needs / to be
# a mount point, which in a plain chroot it is not, and unshare's own
# error does not say so.
need_mount_namespace() {
    unshare --mount --propagation private true 2> /dev/null && return 0
    mountpoint -q / || die "/ is not a mount point (as in a plain chroot), and the Debian roots are entered in a mount namespace, which needs one: run this on a machine or in a container, or bind-mount the chroot's folder on itself (mount --bind DIR DIR) before entering it"
    die "cannot make a mount namespace (unshare --mount), which the Debian roots are entered in: run this as root, on a machine or in a container that allows them"
}

# throwaway_keys DIR: for a test of signing, two OpenPGP signing keys good
# for a day: release-test@example.org in DIR/gnupg, which becomes
# GNUPGHOME, and other@example.org in DIR/other; each public key exported
# to DIR/release.pgp and DIR/other.pgp, and armoured to .asc beside it.
throwaway_keys() {
    mkdir -m 700 "$1/gnupg" "$1/other"
    export GNUPGHOME="$1/gnupg"
    throwaway_key "$1/gnupg" release-test 'netid release test' "$1/release"
    throwaway_key "$1/other" other 'someone else' "$1/other"
}
throwaway_key() { # HOMEDIR NAME REAL_NAME OUT
    gpg --batch --quiet --homedir "$1" --passphrase '' \
        --quick-gen-key "$3 <$2@example.org>" ed25519 sign 1d 2> /dev/null
    gpg --batch --homedir "$1" --export "$2@example.org" > "$4.pgp"
    gpg --batch --homedir "$1" --armor --export "$2@example.org" > "$4.asc"
}

# manifest LINE COLUMN [N=WORD | role=WORD]...: on one line, the COLUMNth
# word of each of dev/manifest's LINE lines whose Nth word is WORD, and
# that name the role WORD (a release line's words from the fifth on); the
# one reader of the manifest.
# shellcheck disable=SC2154 # top: set by the script that sources this file
manifest() {
    manifest_line=$1 manifest_column=$2
    shift 2
    awk -v line="$manifest_line" -v column="$manifest_column" -v tests="$*" '
        BEGIN { count = split(tests, test, " ") }
        $1 == line {
            for (i = 1; i <= count; i++) {
                split(test[i], pair, "=")
                if (pair[1] != "role" && $pair[1] != pair[2]) next
                if (pair[1] == "role") { found = 0; for (j = 5; j <= NF; j++) if ($j == pair[2]) found = 1; if (!found) next }
            }
            print $column
        }' "$top/dev/manifest" | xargs
}

# The Debian releases netid knows, with their facts (dev/manifest).
# releases ROLE: the codenames of the releases that play ROLE, oldest
# first; one_release ROLE: the one release that plays ROLE.
releases() {
    release_list=$(manifest release 2 role="$1")
    [ -n "$release_list" ] || die "no Debian release plays the role '$1' in dev/manifest"
    echo "$release_list"
}
one_release() {
    release_list=$(releases "$1")
    case $release_list in
    *" "*) die "more than one Debian release plays the role '$1' in dev/manifest: $release_list" ;;
    esac
    echo "$release_list"
}

# release_field CODENAME FIELD: that release's number or qt (its Qt line).
release_field() {
    case $2 in
    number) release_column=3 ;;
    qt) release_column=4 ;;
    *) die "dev/manifest has no field '$2' of a release (number, qt)" ;;
    esac
    release_value=$(manifest release "$release_column" 2="$1")
    [ -n "$release_value" ] || die "no Debian release '$1' in dev/manifest"
    echo "$release_value"
}

# The Debian archive every root is made from, and its security archive.
debian_mirror=${NETID_DEBIAN_MIRROR:-http://deb.debian.org/debian}
debian_security_mirror=${NETID_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

# root_sources SUITE: the archive suites a root of the release SUITE is
# made from, one "MIRROR SUITE" line each: the release itself, its stable
# updates and its security updates, so that a fixed package reaches the
# next root.
root_sources() {
    echo "$debian_mirror $1"
    echo "$debian_mirror $1-updates"
    echo "$debian_security_mirror $1-security"
}

# root_apt_sources SUITE: root_sources as the lines of apt's sources.list.
root_apt_sources() {
    root_sources "$1" | while read -r mirror name; do
        echo "deb $mirror $name main"
    done
}

# control_field [--versions] FILE FIELD: FIELD of the Debian control file
# FILE (a .dsc, a .buildinfo, a Release file), read with python3-debian
# (dev/deb822.py says how it prints it).
control_field() { /usr/bin/python3 "$top/dev/deb822.py" "$@"; }

# verify_source_package FILE [DSCVERIFY_OPTION...]: the .dsc or .changes
# FILE is whole, as dscverify checks it (every file it lists, by size and
# checksums; its signature, unless an option such as --no-sig-check, or
# --no-default-keyrings --keyring KEYRING, says otherwise). dscverify skips
# a listed file that is not there, so each file dcmd names must be there.
# On failure what dscverify said goes to stderr, and the status is 1.
verify_source_package() {
    verify_file=$1
    shift
    for verify_listed in $(dcmd "$verify_file"); do
        [ -f "$verify_listed" ] || {
            log "$(basename "$verify_file") lists $(basename "$verify_listed"), which is not there"
            return 1
        }
    done
    verify_said=$(dscverify "$@" "$verify_file" 2>&1) || {
        printf '%s\n' "$verify_said" | sed 's/^/    /' >&2
        return 1
    }
}

# release_indices RELEASE: the SHA-256 section of the Release file RELEASE
# (what each package index holds), without the dates a suite is signed
# again with when nothing in it changed.
release_indices() { control_field "$1" SHA256; }

# root_key SUITE RELEASES TOOL RECIPE WORD...: the key of a cached Debian
# root of SUITE, made of all that shapes the root: the package indices of
# each suite of root_sources as the archive serves them now (each Release
# file fetched afresh every time with apt's own downloader, its InRelease
# where it has one, and kept in the folder RELEASES under the suite's
# name), so that when the archive moves the key does and the root is made
# anew; the archives' addresses; the version of the Debian package TOOL
# that makes it (mmdebstrap); the script RECIPE that runs it; and the WORDs
# (what else shapes the root: what is added to the minimal root, say).
root_key() {
    key_suite=$1 key_releases=$2 key_tool=$3 key_recipe=$4
    shift 4
    mkdir -p "$key_releases"
    root_sources "$key_suite" > "$key_releases/.sources"
    while read -r key_mirror key_name; do
        for key_file in InRelease Release; do
            /usr/lib/apt/apt-helper download-file "$key_mirror/dists/$key_name/$key_file" \
                "$key_releases/$key_name" > /dev/null 2>&1 && break
            [ "$key_file" = InRelease ] || die "could not fetch $key_name's Release file from $key_mirror"
        done
    done < "$key_releases/.sources"
    {
        while read -r key_mirror key_name; do
            echo "$key_mirror $key_name"
            release_indices "$key_releases/$key_name" | sha256sum
        done < "$key_releases/.sources"
        dpkg-query -W -f='${Version}\n' "$key_tool"
        cat "$key_recipe"
        echo "$*"
    } | sha256sum | cut -c1-16
}

# same_indices RELEASES LISTS: whether the apt lists folder LISTS holds, for
# each suite root_key fetched into RELEASES, a Release file of the same
# package indices; a root made while the archive moved is not the state
# its key names.
same_indices() {
    for same_release in "$1"/*; do
        same_name=$(basename "$same_release")
        same_found=
        for same_made in "$2/"*"_dists_${same_name}_InRelease" "$2/"*"_dists_${same_name}_Release"; do
            [ -f "$same_made" ] || continue
            [ "$(release_indices "$same_made")" = "$(release_indices "$same_release")" ] && same_found=1
        done
        if [ -z "$same_found" ]; then
            log "the archive's $same_name moved while the root was made: run again"
            return 1
        fi
    done
}

# root_releases ROOT: the Release files of the Debian suites that ROOT's
# apt lists are at (each suite's InRelease, else its Release).
root_releases() {
    for release_file in "$1"/var/lib/apt/lists/*_InRelease "$1"/var/lib/apt/lists/*_Release; do
        # Only the suites of Debian's archive, and no Release beside its InRelease.
        if [ -f "$release_file" ] && [ ! -f "${release_file%_Release}_InRelease" ] \
            && grep -qx 'Origin: Debian' "$release_file"; then
            echo "$release_file"
        fi
    done
}

# archive_versions PACKAGE...: the versions of each PACKAGE (NAME or
# NAME:ARCH) that this machine's apt finds in the Debian suites
# root_releases names for /, "NAME VERSION" a line, each package's highest
# first: not a version installed from elsewhere (backports, another
# archive, a local .deb), which no record of those suites can bring back.
# Callers that ask in a loop set archive_suites=$(debian_suites) first.
debian_suites() { root_releases / | while read -r release_file; do control_field "$release_file" Codename; done | xargs; }
archive_versions() {
    [ -n "${archive_suites:-}" ] || archive_suites=$(debian_suites)
    apt-cache madison "$@" 2> /dev/null | awk -F ' *[|] *' -v suites=" $archive_suites " '
        $3 ~ / Packages$/ { split($3, where, " "); suite = where[2]; sub("/.*", "", suite)
                            sub("^ *", "", $1); if (index(suites, " " suite " ")) print $1, $2 }'
}

# packages LIST...: the Debian packages of the named lists in dev/packages.
# The word debian/control in a list stands for the Debian package's
# Build-Depends (packaging/debian/debian/control), each by name, but
# debhelper-compat and the choice of Qt (dev/packages' build list says why).
packages() {
    packages_found=
    for list in "$@"; do
        line=$(grep "^$list:" "$top/dev/packages") || die "dev/packages has no list '$list'"
        for word in ${line#*:}; do
            [ "$word" = debian/control ] || { packages_found="$packages_found $word"; continue; }
            relations=$(control_field --relations "$top/packaging/debian/debian/control" Build-Depends) \
                || die "cannot read the Build-Depends of packaging/debian/debian/control (python3-debian: dev/ensure-packages control-files)"
            packages_found="$packages_found $(echo "$relations" | grep -v -e '^debhelper-compat$' -e ' | ' | xargs)"
        done
    done
    echo "$packages_found" | xargs
}

# The release's artefacts (dev/manifest). artefact_arches KIND: the
# architectures KIND is built for, in the table's order; artefact_name
# KIND [ARCH]: its file name, for ARCH (- when not given); artefact_qt
# KIND ARCH: the recipe's target of the static Qt it links.
artefact_field() { # KIND ARCH COLUMN
    artefact_value=$(manifest artefact "$3" 2="$1" ${2:+3="$2"})
    [ -n "$artefact_value" ] || die "dev/manifest has no artefact of kind '$1' and architecture '${2:-any}'"
    echo "$artefact_value"
}
artefact_arches() { artefact_field "$1" "" 3; }
artefact_name() { artefact_field "$1" "${2:--}" 5 | sed "s/VERSION/$(netid_version)/g"; }
artefact_qt() { artefact_field "$1" "$2" 4; }

# The corresponding source a release publishes beside its artefacts, by
# file name (packaging/source/dist writes them, the notices name them):
# netid's source tarball, the commands each static Qt was configured with,
# and each of netid's changes to Qt (packaging/qt-static/patches/NAME).
source_tarball_name() { artefact_name source; }
qt_configure_name() { echo Qt-CONFIGURE.txt; }
qt_patch_name() { echo "Qt-$(basename "$1")"; }

# linux_readme tarball|rpm|deb: the README the Linux tarballs, the RPM or
# the Debian package carry: packaging/linux/README, its lines marked
# @tarball@ or @package@ kept for that artefact, said for its package
# manager.
linux_readme() {
    case $1 in
    tarball) set -- tarball '' '' '' '' '' '' ;;
    rpm) set -- package RPM 'rpm -ql netid' /usr/share/licenses/netid LICENSE 'rpm -V netid' \
        'sudo rpm -e netid    (or sudo dnf remove netid, or sudo zypper remove netid)' ;;
    deb) set -- package 'Debian package' 'dpkg -L netid' /usr/share/doc/netid copyright 'dpkg --verify netid' \
        'sudo apt remove netid' ;;
    *) die "no README for '$1' (tarball, rpm, deb)" ;;
    esac
    sed -e "s/^@$1@ \{0,1\}//; /^@[a-z]*@/d" "$top/packaging/linux/README" |
        sed -e "s|@VERSION@|$(netid_version)|g; s|@PACKAGE@|$2|g; s|@LIST@|$3|g; s|@LICENCES@|$4|g" \
            -e "s|@LICENCE@|$5|g; s|@VERIFY@|$6|g; s|@REMOVE@|$7|g" \
            -e "s|@LICENCES_LINE@|$(printf '    %-38s%s' "$4/" 'its licence and third-party notices')|"
}

# package_description: the long description of both packages of the
# self-contained netid, as plain text: the Debian packaging's (its control
# file's Description, but its first line), then what this netid is.
package_description() {
    control_field --each "$top/packaging/debian/debian/control" Description | sed '1d; s/^ //; s/^\.$//'
    printf '\n%s\n%s\n' "This package holds the self-contained netid of the Linux tarballs: Qt," \
        "the C++ runtime and the C library linked in, so it needs no other package."
}

# Whether the source tree is a clone of netid: $top is the top of a git
# work tree. A source tarball unpacked inside some other repository is not
# (git would answer for that repository).
# shellcheck disable=SC2154 # top: set by the script that sources this file
in_clone() {
    [ "$(git -C "$top" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$top" && pwd -P)" ]
}

# The commit netid's source comes from, and that commit's time (the
# default SOURCE_DATE_EPOCH of every release build): git's, in a clone; in
# an unpacked source tarball, what git archive wrote into dev/source-commit.
source_commit_field() { # 1 (the commit) or 2 (its time)
    if in_clone; then
        git -C "$top" log -1 --format="$(if [ "$1" = 1 ]; then echo %H; else echo %ct; fi)" HEAD
        return
    fi
    line=$(cat "$top/dev/source-commit")
    # shellcheck disable=SC2016 # the placeholder git archive replaces
    case "$line" in
    '$Format'*) die "$top is neither a git clone nor a source tarball made by git archive" ;;
    esac
    echo "$line" | cut -d' ' -f"$1"
}
netid_commit() { source_commit_field 1; }
netid_commit_time() { source_commit_field 2; }

# unpack_source DIR: DIR (made afresh) holds netid's source as committed,
# the tree every release artefact is built from. In a clone that is git
# archive of HEAD, and a tracked file with an uncommitted change stops the
# build: the artefacts would not be the commit they name. In an unpacked
# source tarball it is that tree.
unpack_source() {
    rm -rf "$1"
    mkdir -p "$1"
    if in_clone; then
        changed=$(git -C "$top" status --porcelain --untracked-files=no)
        [ -z "$changed" ] || die "uncommitted changes in $top (commit them, or stash them, first):
$changed"
        git -C "$top" archive --format=tar HEAD | tar -C "$1" -xf -
    else
        (cd "$top" && tar --exclude=./build --exclude=./dist -cf - .) | tar -C "$1" -xf -
    fi
}

# archive_line RELEASE: a line of BUILDINFO's Build-Archives for the
# archive state the Release file RELEASE names: its suite's codename, the
# file's SHA-256, its Date.
archive_line() {
    echo "$(control_field "$1" Codename) $(sha256sum < "$1" | cut -d' ' -f1)" \
        "$(control_field "$1" Date)"
}

# buildinfo_record NAME RELEASE ARCHIVES FIELD=VALUE: writes the record of
# the build root NAME for dist/BUILDINFO, build/buildinfo/NAME, a deb822
# paragraph (packaging/buildinfo.py): the commit built, which
# packaging/buildinfo checks, the root's release (its PRETTY_NAME), its
# archive states (archive_line's, a line each), then FIELD: what it had.
buildinfo_record() {
    mkdir -p "$top/build/buildinfo"
    /usr/bin/python3 "$top/packaging/buildinfo.py" record "$top/build/buildinfo/$1" "Build-Root=$1" \
        "Commit=$(netid_commit)" "Build-Release=$2" "Build-Archives=$3
" "$4"
}

# buildinfo_root NAME ROOT [PACKAGE...]: records, for dist/BUILDINFO, the
# system ROOT (/ for this machine) that built the artefact NAME: its release,
# the state of Debian's archive its apt lists are at (for a root, the one it
# was made from), and as its Installed-Build-Depends the version of each
# PACKAGE installed there (of every installed package when none is named),
# in dpkg's form: NAME (= VERSION), NAME:ARCH for a package of another
# architecture than the root's own (its dpkg's) and all. Every version must
# be one those archive states serve: a root of dev/root-tarball has only
# theirs; on this machine (/) a package installed from elsewhere, or left
# behind by an update, stops the record (dev/ensure-packages --archive
# installs the archive's).
buildinfo_root() {
    name=$1 root=$2
    shift 2
    if [ "$root" = / ]; then
        archive_suites=$(debian_suites)
        # shellcheck disable=SC2016 # dpkg-query's format
        installed=$(dpkg-query -W -f='${Package} ${Version}\n' "$@" | LC_ALL=C sort -u)
        # shellcheck disable=SC2046 # one word per package
        served=$(archive_versions $(echo "$installed" | cut -d' ' -f1) | LC_ALL=C sort -u)
        unserved=$(echo "$installed" | while read -r package version; do
            echo "$served" | grep -qxF "$package $version" || echo "$package $version"
        done)
        [ -z "$unserved" ] || die "$name: this machine has $(echo "$unserved" | paste -sd, | sed 's/,/, /g'), which Debian's archive ($(echo "$archive_suites" | sed 's/ /, /g')) does not serve: a record of it could not be built again (dev/ensure-packages --archive installs the archive's)"
    fi
    # shellcheck disable=SC1091 # the root's own
    release=$(. "$root/etc/os-release" && echo "$PRETTY_NAME")
    archives=$(root_releases "$root" | while read -r release_file; do archive_line "$release_file"; done)
    # shellcheck disable=SC2016 # dpkg-query's format
    native=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Architecture}' dpkg)
    # shellcheck disable=SC2016
    installed=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package}:${Architecture} (= ${Version}),\n' "$@" |
        sed "s/:\(all\|$native\) (/ (/" | LC_ALL=C sort | sed '$s/,$//')
    buildinfo_record "$name" "$release" "$archives" "Installed-Build-Depends=$installed
"
}
