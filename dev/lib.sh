# Sourced by netid's scripts: what every one of them needs.
#   . "$top/dev/lib.sh"      (top: the top of the source tree)
# shellcheck shell=sh
# shellcheck disable=SC2154 # top: set by the script that sources this file

# shellcheck disable=SC2034 # for the scripts that source this file
netid_cache=${NETID_CACHE:-$HOME/.cache/netid}

# One line on stderr, named after the script (log_name, else its file).
log() { echo "${log_name:-$(basename "$0")}: $*" >&2; }
die() { log "$@"; exit 1; }

# A test's findings, a line each; fail_now stops at a check the rest
# cannot do without; tally fails when a check failed.
passed=0 failed=0 skipped=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { log "FAIL: $*"; failed=$((failed + 1)); }
fail_now() { fail "$@"; exit 1; }
skip() { echo "SKIP: $*"; skipped=$((skipped + 1)); }
tally() {
    echo "${log_name:-$(basename "$0")}: $passed passed, $failed failed$([ "$skipped" -eq 0 ] || echo ", $skipped skipped")"
    [ "$failed" -eq 0 ]
}

netid_version() { sh "$top/dev/version"; }
package_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q ' installed$'; }

file_part() { printf '%s\n' "$*" | tr -c 'A-Za-z0-9.+\n-' _; }

# publish WORK DEST: in one rename, so that nothing finds DEST half made;
# when another run published DEST meanwhile, its copy stays.
publish() {
    mv -T "$1" "$2" 2>/dev/null && return 0
    rm -rf "$1"
    [ -e "$2" ] || die "could not move $1 to $2"
}

# unpack_root DIR [--add LIST] SUITE: DIR a fresh copy of dev/root-tarball's.
unpack_root() {
    unpack_dir=$1
    shift
    unpack_tarball=$(sh "$top/dev/root-tarball" "$@")
    rm -rf "$unpack_dir"
    mkdir -p "$unpack_dir"
    tar -C "$unpack_dir" --numeric-owner -xzf "$unpack_tarball"
}

# unshare's own error does not say why a plain chroot cannot.
need_mount_namespace() {
    unshare --mount --propagation private true 2> /dev/null && return 0
    mountpoint -q / || die "/ is not a mount point (as in a plain chroot), and the Debian roots are entered in a mount namespace, which needs one: run this on a machine or in a container, or bind-mount the chroot's folder on itself (mount --bind DIR DIR) before entering it"
    die "cannot make a mount namespace (unshare --mount), which the Debian roots are entered in: run this as root, on a machine or in a container that allows them"
}

# throwaway_keys DIR: signing keys good for a day, release-test@ in
# DIR/gnupg (GNUPGHOME) and other@ in DIR/other, exported to
# DIR/release.pgp and DIR/other.pgp, armoured beside them (.asc).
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

# manifest LINE COLUMN [N=WORD | role=WORD]...: the one reader of
# dev/manifest: on one line, the COLUMNth word of each LINE line whose Nth
# word is WORD and that names the role WORD (from its fifth word on).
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

# releases ROLE, oldest first; one_release ROLE; release_field CODENAME number|qt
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

debian_mirror=${NETID_DEBIAN_MIRROR:-http://deb.debian.org/debian}
debian_security_mirror=${NETID_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

# root_sources SUITE: "MIRROR SUITE" a line: with its updates and security
# updates, so that a fixed package reaches the next root.
root_sources() {
    echo "$debian_mirror $1"
    echo "$debian_mirror $1-updates"
    echo "$debian_security_mirror $1-security"
}

control_field() { /usr/bin/python3 "$top/dev/deb822.py" "$@"; }

# verify_source_package FILE [DSCVERIFY_OPTION...]: dscverify, which skips
# a listed file that is missing, so each file dcmd names must be there.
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

# root_key SUITE RELEASES TOOL RECIPE WORD...: the key of a cached root, of
# all that shapes it: each suite's package indices as the archive serves
# them now (its Release file fetched into RELEASES; not its date, as a
# suite is signed again unchanged), the mirrors, TOOL's version, RECIPE.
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
            control_field "$key_releases/$key_name" SHA256 | sha256sum
        done < "$key_releases/.sources"
        dpkg-query -W -f='${Version}\n' "$key_tool"
        cat "$key_recipe"
        echo "$*"
    } | sha256sum | cut -c1-16
}

# same_indices RELEASES LISTS: a root made while the archive moved is not
# the state its key names.
same_indices() {
    for same_release in "$1"/*; do
        same_name=$(basename "$same_release")
        same_found=
        for same_made in "$2/"*"_dists_${same_name}_InRelease" "$2/"*"_dists_${same_name}_Release"; do
            [ -f "$same_made" ] || continue
            [ "$(control_field "$same_made" SHA256)" = "$(control_field "$same_release" SHA256)" ] && same_found=1
        done
        [ -n "$same_found" ] || return 1
    done
}

# root_releases ROOT: the Release files of ROOT's Debian apt lists.
root_releases() {
    for release_file in "$1"/var/lib/apt/lists/*_InRelease "$1"/var/lib/apt/lists/*_Release; do
        if [ -f "$release_file" ] && [ ! -f "${release_file%_Release}_InRelease" ] \
            && grep -qx 'Origin: Debian' "$release_file"; then
            echo "$release_file"
        fi
    done
}

# archive_versions PACKAGE...: "NAME VERSION", highest first, as the
# Debian suites this machine's apt lists are at serve them (not backports,
# which no record of those suites brings back). Callers that ask in a loop
# set archive_suites=$(debian_suites) first.
debian_suites() { root_releases / | while read -r release_file; do control_field "$release_file" Codename; done | xargs; }
archive_versions() {
    [ -n "${archive_suites:-}" ] || archive_suites=$(debian_suites)
    apt-cache madison "$@" 2> /dev/null | awk -F ' *[|] *' -v suites=" $archive_suites " '
        $3 ~ / Packages$/ { split($3, where, " "); suite = where[2]; sub("/.*", "", suite)
                            sub("^ *", "", $1); if (index(suites, " " suite " ")) print $1, $2 }'
}

# packages LIST...: dev/packages' lists; debian/control stands for the
# Build-Depends but debhelper-compat and the choice of Qt.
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

# artefact_arches KIND, artefact_name KIND [ARCH], artefact_qt KIND ARCH
artefact_field() { # KIND ARCH COLUMN
    artefact_value=$(manifest artefact "$3" 2="$1" ${2:+3="$2"})
    [ -n "$artefact_value" ] || die "dev/manifest has no artefact of kind '$1' and architecture '${2:-any}'"
    echo "$artefact_value"
}
artefact_arches() { artefact_field "$1" "" 3; }
artefact_name() { artefact_field "$1" "${2:--}" 5 | sed "s/VERSION/$(netid_version)/g"; }
artefact_qt() { artefact_field "$1" "$2" 4; }

source_tarball_name() { artefact_name source; }
qt_configure_name() { echo Qt-CONFIGURE.txt; }
qt_patch_name() { echo "Qt-$(basename "$1")"; }

# linux_readme tarball|rpm|deb: packaging/linux/README as that carries it.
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

# The long description of the packages of the self-contained netid.
package_description() {
    control_field --each "$top/packaging/debian/debian/control" Description | sed '1d; s/^ //; s/^\.$//'
    printf '\n%s\n%s\n' "This package holds the self-contained netid of the Linux tarballs: Qt," \
        "the C++ runtime and the C library linked in, so it needs no other package."
}

# archive_modes DIR [PROGRAM...]: what an archive of DIR records the same on
# any machine: folders and PROGRAMs 755, other files 644, all dated
# SOURCE_DATE_EPOCH.
archive_modes() {
    modes_dir=$1
    shift
    find "$modes_dir" -type d -exec chmod 755 {} +
    find "$modes_dir" -type f -exec chmod 644 {} +
    [ $# -eq 0 ] || chmod 755 "$@"
    find "$modes_dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# deliver FILE DEST: FILE to DEST in one rename, so that nothing finds DEST
# half written.
deliver() {
    mkdir -p "$(dirname "$2")"
    mv "$1" "$2.part"
    mv "$2.part" "$2"
    log "wrote $2 ($(stat -c %s "$2") bytes)"
}

# each_built WHAT COMMAND ARCH FOLDER [ARCH FOLDER]...: COMMAND ARCH FOLDER
# for each ARCH whose FOLDER holds a netid, the others skipped with a word.
each_built() {
    built_what=$1 built_command=$2 built_made=0
    shift 2
    { [ $# -ge 2 ] && [ $(($# % 2)) -eq 0 ]; } || die "usage: $0 ARCH FOLDER [ARCH FOLDER]..."
    while [ $# -gt 0 ]; do
        if [ -f "$2/netid" ]; then
            "$built_command" "$1" "$2"
            built_made=$((built_made + 1))
        else
            log "no $1 netid in $2 yet (packaging/linux/build makes it): no $1 $built_what"
        fi
        shift 2
    done
    [ "$built_made" -gt 0 ] || die "no self-contained netid built for any architecture: make dist-linux-static first"
}

# Whether $top is a clone, not a source tarball inside some other one.
in_clone() {
    [ "$(git -C "$top" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$top" && pwd -P)" ]
}

# The commit and its time (the default SOURCE_DATE_EPOCH): git's in a
# clone, else what git archive wrote into dev/source-commit.
source_commit_field() { # GIT_FORMAT FIELD
    if in_clone; then
        git -C "$top" log -1 --format="$1" HEAD
        return
    fi
    line=$(cat "$top/dev/source-commit")
    # shellcheck disable=SC2016 # the placeholder git archive replaces
    case "$line" in '$Format'*) die "$top is neither a git clone nor a source tarball made by git archive" ;; esac
    echo "$line" | cut -d' ' -f"$2"
}
netid_commit() { source_commit_field %H 1; }
netid_commit_time() { source_commit_field %ct 2; }

# unpack_source DIR: the tree every artefact is built from: in a clone
# HEAD, which a change not committed stops (the artefacts would not be the
# commit they name).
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

# buildinfo_root NAME ROOT [PACKAGE...]: BUILDINFO's record of the system
# ROOT (/ for this one) that built NAME: the commit, its release, the
# archive states of its apt lists, each PACKAGE's version (every one's
# when none is named). On this machine a version the archive does not
# serve stops it: a record no one can build again.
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
    archives=$(root_releases "$root" | while read -r release_file; do
        echo "$(control_field "$release_file" Codename) $(sha256sum < "$release_file" | cut -d' ' -f1)" \
            "$(control_field "$release_file" Date)"
    done)
    # shellcheck disable=SC2016 # dpkg-query's format
    native=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Architecture}' dpkg)
    # shellcheck disable=SC2016
    installed=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package}:${Architecture} (= ${Version}),\n' "$@" |
        sed "s/:\(all\|$native\) (/ (/" | LC_ALL=C sort | sed '$s/,$//')
    mkdir -p "$top/build/buildinfo"
    /usr/bin/python3 "$top/packaging/buildinfo.py" record "$top/build/buildinfo/$name" "Build-Root=$name" \
        "Commit=$(netid_commit)" "Build-Release=$release" "Build-Archives=$archives
" "Installed-Build-Depends=$installed
"
}

# verify_debian_source DSC: whole, and signed by a Debian developer or
# maintainer (packaging/qt-static/keyring's keyrings, left in $debian_keys).
verify_debian_source() {
    debian_keys=$(sh "$top/packaging/qt-static/keyring")
    verify_source_package "$1" --no-default-keyrings --keyring "$debian_keys/debian-keyring.gpg" \
        --keyring "$debian_keys/debian-maintainers.gpg"
}
