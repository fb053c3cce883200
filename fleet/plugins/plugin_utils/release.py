"""The netid of each architecture a release folder holds, checked against
the folder's SHA256SUMS and taken out of its tarball once a run, into a
run folder of OUT's (OUT/.netid/run.PID.XXXXXXXX), for the collection
to send to the hosts (the action netid.fleet.release); and OUT's lock,
one run at a time.

prepare() gives, by architecture, either {"netid": "RUN/ARCH/netid", "size": BYTES}
or {"error": "why that one cannot be used"}, so that only the hosts of an
architecture whose tarball is wrong fail.
"""

import fcntl
import glob
import hashlib
import os
import re
import secrets
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
from time import monotonic, sleep

from ansible_collections.netid.fleet.plugins.plugin_utils import out

# The release's self-contained netids are netid-VERSION-linux-ARCH.tar.gz:
# the architectures are those its SHA256SUMS lists, so that the
# collection knows them from the release it is given. ARCH becomes a
# folder's name in the run folder, so it must be a plain word.
ARCH = re.compile(r"[a-z0-9_]{1,32}")
TARBALL = re.compile(rf"netid-[^/]+-linux-({ARCH.pattern})[.]tar[.]gz")
# The key of programs whose error holds for every architecture: the
# release has none that can be used.
EVERY = "*"


def is_arch(name):
    return ARCH.fullmatch(name) is not None


def architectures(sums):
    """The architectures of the netids sums (read_sums') lists, sorted."""
    return sorted({match.group(1) for match in map(TARBALL.fullmatch, sums) if match})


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


def _netid_member(archive, tarball):
    members = [m for m in archive.getmembers()
               if m.name.count("/") == 1 and m.name.endswith("/netid")]
    if len(members) != 1 or not members[0].isfile():
        raise ValueError(f"{os.path.basename(tarball)} holds no netid-VERSION/netid")
    return members[0]


def take_netid(tarball, work, arch):
    """Copies the tarball's netid-VERSION/netid to ARCH/netid of the run
    folder open as work, mode 0755; without work (a check), only looks.
    Returns its size."""
    with tarfile.open(tarball, "r:gz") as archive:
        member = _netid_member(archive, tarball)
        if work is None:
            return member.size
        os.mkdir(arch, 0o755, dir_fd=work)
        with out.Folder(out.open_folder(work, arch, arch, make=False)) as folder:
            fd = os.open("netid", os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o755, dir_fd=folder)
            with archive.extractfile(member) as source, os.fdopen(fd, "wb") as dest:
                shutil.copyfileobj(source, dest)
                os.fchmod(dest.fileno(), 0o755)
                return dest.tell()


def prepare(release, work, work_name, sums):
    """By architecture, {"netid": "RUN/ARCH/netid" (in OUT/.netid), "size": BYTES}
    or {"error": why}; work None: checked only ("netid" then empty)."""
    programs = {}
    arches = architectures(sums)
    if not arches:
        return {EVERY: {"error": f"{release}/SHA256SUMS lists no netid-VERSION-linux-ARCH.tar.gz"}}
    for arch in arches:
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
            try:
                size = take_netid(found[0], work, arch)
                programs[arch] = {"netid": f"{work_name}/{arch}/netid" if work is not None else "",
                                  "size": size}
            except (OSError, ValueError, tarfile.TarError) as error:
                programs[arch] = {"error": f"{name}: {error}"}
    return programs


def read_netid(out_path, relative, limit):
    """The bytes of a run's netid, "RUN/ARCH/netid" in OUT/.netid, every
    step opened without following a link."""
    run, arch, name = relative.split("/")
    if not run.startswith(RUN_PREFIX) or not is_arch(arch) or name != "netid":
        raise OSError(f"{relative} is not a run's netid")
    with out.Folder(out.open_out(out_path, make=False)) as top, \
            out.Folder(out.open_state(top, make=False)) as state, \
            out.Folder(out.open_folder(state, run, run, make=False)) as work, \
            out.Folder(out.open_folder(work, arch, arch, make=False)) as folder:
        return out.read_bounded(folder, name, limit)


RUN_PREFIX = "run."
STAMP = "stamp"
LOCK = "lock"


def _remove_run(state, name):
    """Removes the run folder name of state (OUT/.netid's descriptor): the
    files a run makes there, by name, then the folder; a folder whose
    parts are not what a run makes (a symlink, another's) stays."""
    with out.Folder(out.open_folder(state, name, name, make=False)) as work:
        for arch in (name for name in os.listdir(work) if name != STAMP and is_arch(name)):
            with out.Folder(out.open_folder(work, arch, arch, make=False)) as folder:
                try:
                    os.unlink("netid", dir_fd=folder)
                except FileNotFoundError:
                    pass
            os.rmdir(arch, dir_fd=work)
        os.unlink(STAMP, dir_fd=work)
    os.rmdir(name, dir_fd=state)


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def sweep(state):
    """Removes the run folders in state (OUT/.netid's descriptor) that
    runs killed on this controller left: a folder of the controller
    user's own (not a symlink) stamped by this machine with the process
    of a run that is gone. Returns how many."""
    node = os.uname().nodename
    swept = 0
    for name in os.listdir(state):
        if not name.startswith(RUN_PREFIX):
            continue
        try:
            with out.Folder(out.open_folder(state, name, name, make=False)) as work:
                stamp = out.read_bounded(work, STAMP, 4096).decode("utf-8", "replace")
            pid, stamp_node = stamp.split("\n")[0].split(" ", 1)
            if stamp_node != node or _alive(int(pid)):
                continue
            _remove_run(state, name)
            swept += 1
        except (OSError, ValueError):
            continue
    return swept


def make_run(state, pid):
    """A fresh run folder in state (OUT/.netid's descriptor), stamped with
    the run's process: its name and descriptor."""
    node = os.uname().nodename
    while True:
        name = f"{RUN_PREFIX}{pid}.{secrets.token_hex(4)}"
        try:
            os.mkdir(name, 0o755, dir_fd=state)
            break
        except FileExistsError:
            continue
    work = out.open_folder(state, name, name, make=False)
    out.write_whole(work, STAMP, f"{pid} {node}\n".encode("utf-8", "surrogateescape"))
    return name, work


def remove_run(out_path, name):
    """Removes this run's folder OUT/.netid/name."""
    if not name.startswith(RUN_PREFIX) or "/" in name:
        return
    with out.Folder(out.open_out(out_path, make=False)) as top, out.Folder(out.open_state(top, make=False)) as state:
        _remove_run(state, name)


# The lock: OUT/.netid/lock, flock'ed by a small process of its own for as
# long as the run's process lives (the actions run in Ansible's workers,
# which come and go). The kernel lets it go with that process, so a
# killed run never leaves OUT locked.
_HOLDER = """
import os, sys, time
while True:
    try:
        os.kill(int(sys.argv[1]), 0)
    except ProcessLookupError:
        break
    except PermissionError:
        pass
    time.sleep(0.2)
"""
_HOLDER_NAME = "netid-fleet-lock"


def _holder_said(fd):
    said = os.pread(fd, 512, 0).decode("utf-8", "replace").split()
    if len(said) >= 3:
        return f"the run of process {said[0]} on {said[1]} since {said[2]}"
    return "another run"


def _lock_file(state, make):
    flags = os.O_RDWR | os.O_NOFOLLOW | getattr(os, "O_CLOEXEC", 0) | (os.O_CREAT if make else 0)
    fd = os.open(LOCK, flags, 0o644, dir_fd=state)
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode) or st.st_uid != os.geteuid():
        os.close(fd)
        raise out.Refused(f"{out.STATE}/{LOCK} is not a file of the controller user's own")
    return fd


def lock(state, pid, wait, time):
    """Takes OUT's lock for the run of process pid, waiting up to wait
    seconds. Returns None, or who holds it."""
    fd = _lock_file(state, make=True)
    try:
        give_up = monotonic() + wait
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if monotonic() >= give_up:
                    return _holder_said(fd)
                sleep(0.25)
        holder = subprocess.Popen([sys.executable, "-c", _HOLDER, str(pid), _HOLDER_NAME], pass_fds=(fd,),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        os.ftruncate(fd, 0)
        os.pwrite(fd, f"{pid} {os.uname().nodename} {time} {holder.pid}\n".encode("utf-8", "replace"), 0)
        # Its own exit is never waited for here: the worker is gone by then.
        holder.returncode = 0
        return None
    finally:
        os.close(fd)


def held_by(state):
    """Who holds OUT's lock, or None (a check: nothing is made)."""
    try:
        fd = _lock_file(state, make=False)
    except FileNotFoundError:
        return None
    try:
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return None
    except BlockingIOError:
        return _holder_said(fd)
    finally:
        os.close(fd)


def unlock(state, pid):
    """Ends the holder of the lock of the run of process pid, which
    would otherwise end within a moment of the run."""
    fd = _lock_file(state, make=False)
    try:
        said = os.pread(fd, 512, 0).decode("utf-8", "replace").split()
    finally:
        os.close(fd)
    if len(said) < 4 or said[0] != str(pid) or not said[3].isdigit():
        return
    try:
        with open(f"/proc/{said[3]}/cmdline", "rb") as cmdline:
            args = cmdline.read().split(b"\0")
    except OSError:
        return
    if _HOLDER_NAME.encode() in args and str(pid).encode() in args:
        os.kill(int(said[3]), signal.SIGTERM)
