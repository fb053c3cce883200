#!/bin/sh
# The scripts that make and enter Debian roots, in a plain chroot (this
# machine's /usr and /etc, read-only, with /proc and /dev), whose / is no mount
# point: dev/chroot-run, dev/root-tarball and packaging/linux/build each
# stop before doing anything, saying that / must be a mount point, not
# with unshare's or a later command's error. In the same chroot with its
# folder bind-mounted on itself, the check passes.
#   packaging/tests/mount-point.sh      (as root)
set -eu
log_name=mount-point usage=
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/opening.sh"
[ "$(id -u)" -eq 0 ] || die "needs root, to make a chroot"

work=$(mktemp -d "${TMPDIR:-/tmp}/netid-mount-point.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/usr" "$root/proc" "$root/dev" "$root/tmp" "$root/netid" "$root/etc"
for link in bin lib lib64 sbin; do
    [ ! -L "/$link" ] || ln -s "$(readlink "/$link")" "$root/$link"
done

# The mounts live in a mount namespace of the test's own, and go with it.
# shellcheck disable=SC2016 # the inner sh expands them
unshare --mount --propagation private sh -euc '
    root=$1 top=$2 work=$3 suite=$4
    mount --bind /usr "$root/usr"
    mount -o remount,bind,ro "$root/usr"
    mount --bind /etc "$root/etc"
    mount -o remount,bind,ro "$root/etc"
    mount --bind "$top" "$root/netid"
    mount -o remount,bind,ro "$root/netid"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    status() { echo "$?" > "$work/$1.status"; }
    chroot "$root" sh /netid/dev/chroot-run /tmp true > "$work/chroot-run" 2>&1 || status chroot-run
    chroot "$root" sh /netid/dev/root-tarball "$suite" > "$work/root-tarball" 2>&1 || status root-tarball
    chroot "$root" sh /netid/packaging/linux/build x86_64 > "$work/linux-build" 2>&1 || status linux-build
    mount --rbind "$root" "$root"
    chroot "$root" sh -euc ". /netid/dev/lib.sh; need_mount_namespace" > "$work/mounted" 2>&1 || status mounted
' sh "$root" "$top" "$work" "$(one_release static-build)"

for script in chroot-run root-tarball linux-build; do
    if [ ! -f "$work/$script.status" ]; then
        fail "$script in a plain chroot did not fail"
    elif [ "$(grep -c . "$work/$script")" -ne 1 ] || ! grep -q '/ is not a mount point' "$work/$script"; then
        fail "$script in a plain chroot did not stop at once, saying that / is not a mount point:"
        sed 's/^/    /' "$work/$script" >&2
    else
        pass "$script in a plain chroot: $(cut -c1-100 "$work/$script")"
    fi
done
if [ -f "$work/mounted.status" ]; then
    fail "with the chroot's folder a mount point, the check still fails:"
    sed 's/^/    /' "$work/mounted" >&2
else
    pass "with the chroot's folder bind-mounted on itself, / is a mount point there and the check passes"
fi
tally
