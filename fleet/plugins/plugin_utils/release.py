"""The netid of each architecture a release folder holds, checked against
the folder's SHA256SUMS and taken out of its tarball once a run, into a
run folder of OUT's (OUT/.netid/run.PID.NODE.XXXXXXXX), for the collection
to send to the hosts (the action netid.fleet.release).

prepare() gives, by architecture, either {"netid": PATH, "size": BYTES}
or {"error": "why that one cannot be used"}, so that only the hosts of an
architecture whose tarball is wrong fail.
"""

import glob
import hashlib
import os
import shutil
import stat
import tarfile
import tempfile

# The release's self-contained netids (netid-VERSION-linux-ARCH.tar.gz);
# the collection ships without netid's tree, whose table of artefacts
# make lint holds this to.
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
        os.mkdir(os.path.dirname(dest), 0o755)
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
                programs[arch] = {"netid": dest, "size": os.path.getsize(dest)}
            except (OSError, ValueError, tarfile.TarError) as error:
                programs[arch] = {"error": f"{name}: {error}"}
    return programs


RUN_PREFIX = "run."
STAMP = "stamp"


def _remove_run(path):
    """Removes a run folder: the files it made, by name, then the folder."""
    for arch in ARCHITECTURES:
        for name in (os.path.join(path, arch, "netid"), os.path.join(path, arch)):
            try:
                (os.rmdir if name.endswith(arch) else os.unlink)(name)
            except FileNotFoundError:
                pass
    os.unlink(os.path.join(path, STAMP))
    os.rmdir(path)


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def sweep(state):
    """Removes the run folders in state (OUT/.netid) that runs killed on
    this controller left: a folder stamped by this machine with the
    process of a run that is gone. Returns how many."""
    node = os.uname().nodename
    swept = 0
    for name in os.listdir(state):
        path = os.path.join(state, name)
        if not name.startswith(RUN_PREFIX) or not stat.S_ISDIR(os.lstat(path).st_mode):
            continue
        try:
            with open(os.path.join(path, STAMP), encoding="utf-8") as stamp:
                pid, stamp_node = stamp.read(4096).split("\n")[0].split(" ", 1)
            if stamp_node != node or _alive(int(pid)):
                continue
            _remove_run(path)
            swept += 1
        except (OSError, ValueError):
            continue
    return swept


def make_run(state, pid):
    """A fresh run folder in state, stamped with the run's process."""
    node = os.uname().nodename
    path = tempfile.mkdtemp(prefix=f"{RUN_PREFIX}{pid}.", dir=state)
    with open(os.path.join(path, STAMP), "w", encoding="utf-8") as stamp:
        stamp.write(f"{pid} {node}\n")
    return path


def remove_run(state, path):
    """Removes this run's folder, when it is one of state's."""
    if os.path.dirname(path) == state and os.path.basename(path).startswith(RUN_PREFIX):
        _remove_run(path)
