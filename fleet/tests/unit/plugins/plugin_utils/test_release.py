"""release.py: the checksums it reads, and the killed runs' folders it
sweeps (only those this machine stamped with a process that is gone,
and only their own files)."""

import io
import os
import subprocess
import tarfile

import pytest

from ansible_collections.netid.fleet.plugins.plugin_utils import release

A, B = "a" * 64, "B" * 64


@pytest.mark.parametrize("text, sums", [
    # sha256sum's two forms: text mode (two spaces) and binary ("*").
    (f"{A}  netid-1-linux-x86_64.tar.gz\n", {"netid-1-linux-x86_64.tar.gz": A}),
    (f"{A} *netid-1-linux-x86_64.tar.gz\n", {"netid-1-linux-x86_64.tar.gz": A}),
    # An upper-case digest is the same digest.
    (f"{B}  x.tar.gz\n", {"x.tar.gz": B.lower()}),
    # Lines that are not a checksum's are passed over.
    (f"# comment\n\n{A[:-1]}  short\n{A}\n{A}  ok\n", {"ok": A}),
    # A name with spaces is the rest of the line.
    (f"{A}  a name\n", {"a name": A}),
    # The last of two lines for one name counts.
    (f"{A}  x\n{B}  x\n", {"x": B.lower()}),
])
def test_read_sums(tmp_path, text, sums):
    path = tmp_path / "SHA256SUMS"
    path.write_text(text)
    assert release.read_sums(str(path)) == sums


def test_read_sums_of_sha256sum(tmp_path):
    # What sha256sum itself writes, for names with and without spaces.
    for name in ("netid-1.0-linux-x86_64.tar.gz", "with space.tar.gz"):
        (tmp_path / name).write_bytes(name.encode())
    written = subprocess.run(["sha256sum", "netid-1.0-linux-x86_64.tar.gz", "with space.tar.gz"], cwd=tmp_path,
                             capture_output=True, check=True).stdout
    (tmp_path / "SHA256SUMS").write_bytes(written)
    sums = release.read_sums(str(tmp_path / "SHA256SUMS"))
    assert sums == {name: release.sha256(str(tmp_path / name))
                    for name in ("netid-1.0-linux-x86_64.tar.gz", "with space.tar.gz")}


def _tarball(path, member, data):
    with tarfile.open(path, "w:gz") as archive:
        info = tarfile.TarInfo(member)
        info.size = len(data)
        archive.addfile(info, io.BytesIO(data))


def test_prepare_takes_the_architectures_the_checksums_list(tmp_path):
    _tarball(tmp_path / "netid-2.0-linux-x86_64.tar.gz", "netid-2.0/netid", b"x86")
    _tarball(tmp_path / "netid-2.0-linux-riscv64.tar.gz", "netid-2.0/netid", b"riscv")
    _tarball(tmp_path / "netid-2.0-linux-aarch64.tar.gz", "netid-2.0/netid", b"unlisted")
    names = ["netid-2.0-linux-x86_64.tar.gz", "netid-2.0-linux-riscv64.tar.gz"]
    sums = {name: release.sha256(str(tmp_path / name)) for name in names}
    # Listed but missing; and names whose ARCH is no plain word.
    sums.update({"netid-2.0-linux-s390x.tar.gz": A, "netid-2.0-linux-../../x.tar.gz": A,
                 "netid-2.0-linux-X86.tar.gz": A, "netid-2.0-linux-.tar.gz": A})
    programs = release.prepare(str(tmp_path), None, "", sums)
    assert sorted(programs) == ["riscv64", "s390x", "x86_64"]
    assert programs["x86_64"] == {"netid": "", "size": 3}
    assert programs["riscv64"] == {"netid": "", "size": 5}
    assert programs["s390x"]["error"].startswith("no netid-*-linux-s390x.tar.gz")


def test_prepare_without_a_linux_netid(tmp_path):
    programs = release.prepare(str(tmp_path), None, "", {"netid-2.0.tar.gz": A})
    assert list(programs) == [release.EVERY] and "lists no netid" in programs[release.EVERY]["error"]


def _gone_pid():
    """A process id that ran and is gone."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def _run_folder(state, name, stamp, files=("x86_64/netid",)):
    path = os.path.join(state, name)
    os.mkdir(path)
    for relative in files:
        os.makedirs(os.path.dirname(os.path.join(path, relative)), exist_ok=True)
        open(os.path.join(path, relative), "w").close()
    if stamp is not None:
        with open(os.path.join(path, release.STAMP), "w") as stamp_file:
            stamp_file.write(stamp)
    return path


def _swept(state):
    fd = os.open(state, os.O_RDONLY | os.O_DIRECTORY)
    try:
        return release.sweep(fd)
    finally:
        os.close(fd)


def test_sweep(tmp_path):
    state = str(tmp_path / "state")
    os.mkdir(state)
    elsewhere = str(tmp_path / "elsewhere")
    os.mkdir(elsewhere)
    node = os.uname().nodename
    gone = _gone_pid()
    swept = [
        _run_folder(state, "run.1.a", f"{gone} {node}\n"),
        _run_folder(state, "run.2.b", f"{gone} {node}\n", files=("aarch64/netid", "x86_64/netid")),
        # An architecture of a release of its own.
        _run_folder(state, "run.11.k", f"{gone} {node}\n", files=("riscv64/netid",)),
    ]
    kept = [
        # A run that still goes on, this one.
        _run_folder(state, "run.3.c", f"{os.getpid()} {node}\n"),
        # Another controller's: its process is not ours to judge.
        _run_folder(state, "run.4.d", f"{gone} another-{node}\n"),
        # No stamp, or one that is not a stamp.
        _run_folder(state, "run.5.e", None),
        _run_folder(state, "run.6.f", "garbage\n"),
        # Files the run does not make: not removed, nor the folder.
        _run_folder(state, "run.7.g", f"{gone} {node}\n", files=("x86_64/netid", "someone's")),
        # Not a run folder's name.
        _run_folder(state, "hosts", f"{gone} {node}\n"),
        # Its stamp a symlink to a dead run's stamp: not read.
        _run_folder(state, "run.9.i", None),
        # Its ARCH a symlink to a folder of someone else's netid.
        _run_folder(state, "run.10.j", f"{gone} {node}\n", files=()),
    ]
    target = _run_folder(elsewhere, "run.0.z", f"{gone} {node}\n")
    os.symlink(os.path.join(target, release.STAMP), os.path.join(state, "run.9.i", release.STAMP))
    os.symlink(os.path.join(target, "x86_64"), os.path.join(state, "run.10.j", "x86_64"))
    # A symlink to a dead run's folder is not followed.
    os.symlink(target, os.path.join(state, "run.8.h"))
    assert _swept(state) == len(swept)
    for path in swept:
        assert not os.path.lexists(path)
    for path in kept + [target]:
        assert os.path.isdir(path)
    assert os.path.exists(os.path.join(state, "run.7.g", "someone's"))
    assert os.path.islink(os.path.join(state, "run.8.h"))
    assert sorted(os.listdir(target)) == [release.STAMP, "x86_64"]
    assert os.path.exists(os.path.join(target, "x86_64", "netid"))


def test_made_run_is_swept_once_gone(tmp_path):
    state = str(tmp_path)
    with release.out.Folder(os.open(state, os.O_RDONLY | os.O_DIRECTORY)) as state_fd:
        name, work = release.make_run(state_fd, _gone_pid())
        os.close(work)
    assert name.startswith(release.RUN_PREFIX) and os.listdir(state) == [name]
    assert _swept(state) == 1
    assert os.listdir(state) == []


def test_own_run_is_not_swept(tmp_path):
    state = str(tmp_path)
    with release.out.Folder(os.open(state, os.O_RDONLY | os.O_DIRECTORY)) as state_fd:
        name, work = release.make_run(state_fd, os.getpid())
        os.close(work)
        assert release.sweep(state_fd) == 0
    assert os.listdir(state) == [name]
