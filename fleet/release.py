#!/usr/bin/python3
"""The netid of each architecture a release folder holds, checked against
the folder's SHA256SUMS and taken out of its tarball, for the collection
to copy (fleet/collect.yml runs it on the controller before anything
reaches a host).

    release.py DIR WORK

DIR holds netid-VERSION-linux-ARCH.tar.gz for x86_64 and aarch64, and
SHA256SUMS. Prints a JSON object on stdout, by architecture, each either
{"netid": "WORK/ARCH/netid"} or {"error": "why that one cannot be used"},
so that only the hosts of an architecture whose tarball is wrong fail.
Exits 1, saying why on stderr, when DIR or its SHA256SUMS cannot be read.
"""

import glob
import hashlib
import json
import os
import shutil
import sys
import tarfile

ARCHITECTURES = ("x86_64", "aarch64")


def read_sums(path):
    sums = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as sums_file:
        for line in sums_file:
            digest, sep, name = line.rstrip("\n").partition(" ")
            if not sep or len(digest) != 64:
                continue
            # sha256sum marks a binary-mode line with "*" before the name.
            sums[name[1:] if name[:1] in (" ", "*") else name] = digest.lower()
    return sums


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as tarball:
        for block in iter(lambda: tarball.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def take_netid(tarball, dest):
    """Copies the tarball's netid-VERSION/netid to dest, mode 0755."""
    with tarfile.open(tarball, "r:gz") as archive:
        members = [m for m in archive.getmembers()
                   if m.name.count("/") == 1 and m.name.endswith("/netid")]
        if len(members) != 1 or not members[0].isfile():
            raise ValueError(f"{os.path.basename(tarball)} holds no netid-VERSION/netid")
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        with archive.extractfile(members[0]) as source, open(dest, "wb") as out:
            shutil.copyfileobj(source, out)
    os.chmod(dest, 0o755)


def prepare(release, work, sums):
    programs = {}
    for arch in ARCHITECTURES:
        found = glob.glob(os.path.join(glob.escape(release), f"netid-*-linux-{arch}.tar.gz"))
        if len(found) != 1:
            what = "no" if not found else "more than one"
            programs[arch] = {"error": f"{what} netid-*-linux-{arch}.tar.gz in {release}"}
            continue
        name = os.path.basename(found[0])
        if name not in sums:
            programs[arch] = {"error": f"{name} is not listed in {release}/SHA256SUMS"}
        elif sha256(found[0]) != sums[name]:
            programs[arch] = {"error": f"{name} does not match its SHA-256 in {release}/SHA256SUMS"}
        else:
            dest = os.path.join(work, arch, "netid")
            try:
                take_netid(found[0], dest)
                programs[arch] = {"netid": dest}
            except (OSError, ValueError, tarfile.TarError) as error:
                programs[arch] = {"error": f"{name}: {error}"}
    return programs


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: release.py DIR WORK")
    release, work = argv[1], argv[2]
    try:
        sums = read_sums(os.path.join(release, "SHA256SUMS"))
    except OSError as error:
        sys.exit(f"release.py: cannot read the release's checksums: {error}")
    json.dump(prepare(release, work, sums), sys.stdout)
    print()


if __name__ == "__main__":
    main(sys.argv)
