"""out.py: the folder of each inventory name, made for real, one name of
OUT's own that neither climbs, nests nor hides; folders of OUT that
others could steer, or symlinks, refused."""

import os

import pytest

from ansible_collections.netid.fleet.plugins.plugin_utils import out as reports


@pytest.mark.parametrize("host, folder", [
    ("web-1", "web-1"),
    ("web_1.example.org", "web_1.example.org"),
    ("../../etc/evil", "%2E.%2F..%2Fetc%2Fevil"),
    ("/etc/x", "%2Fetc%2Fx"),
    ("..", "%2E."),
    (".", "%2E"),
    (".hidden", "%2Ehidden"),
    ("a.b", "a.b"),
    ("", "%"),
    ("a/b", "a%2Fb"),
    ("a\0b", "a%00b"),
    ("name, with spaces", "name%2C%20with%20spaces"),
    ("%2E", "%252E"),
    ("h\u00f6st", "h%C3%B6st"),
    ("x" * 200, "x" * 200),
    # Longer: kept by its digest (checked below).
    ("x" * 201, None),
])
def test_folder_name(out, host, folder):
    name = reports.folder_name(host)
    if len(host) > reports.FOLDER_MAX:
        assert name.startswith("%sha256-") and len(name) == len("%sha256-") + 64
    else:
        assert name == folder
    # Made for real: one entry directly in OUT, a folder, not hidden.
    with reports.Folder(reports.open_out(out)) as out_fd:
        os.close(reports.open_folder(out_fd, name, name))
    assert os.listdir(out) == [name] and os.path.isdir(os.path.join(out, name))
    assert not name.startswith(".")


def test_folder_names_are_each_their_own():
    hosts = ["..", "%2E.", ".", "%2E", "a/b", "a%2Fb", "x" * 201, "x" * 202, "", "%", "lan-\udcff", "lan-%FF"]
    names = [reports.folder_name(h) for h in hosts]
    assert len(set(names)) == len(hosts)


def test_folder_over_a_symlink_is_refused(out, tmp_path):
    target = tmp_path / "elsewhere"
    target.mkdir()
    os.symlink(target, os.path.join(out, "web-1"))
    with reports.Folder(reports.open_out(out)) as out_fd, pytest.raises(reports.Refused):
        reports.open_folder(out_fd, "web-1", "web-1")
    assert os.listdir(target) == []


@pytest.mark.parametrize("mode, sticky_ours, refused", [
    (0o755, False, False),
    (0o700, False, False),
    (0o775, False, True),
    (0o757, False, True),
    (0o1777, False, True),
    # OUT and .netid: others may make names there, not remove ours.
    (0o1777, True, False),
    (0o777, True, True),
])
def test_folder_others_could_steer_is_refused(out, mode, sticky_ours, refused):
    os.mkdir(os.path.join(out, "f"))
    os.chmod(os.path.join(out, "f"), mode)
    with reports.Folder(reports.open_out(out)) as out_fd:
        if refused:
            with pytest.raises(reports.Refused):
                reports.open_folder(out_fd, "f", "f", sticky_ours=sticky_ours)
        else:
            os.close(reports.open_folder(out_fd, "f", "f", sticky_ours=sticky_ours))


def test_read_bounded(out, tmp_path):
    (tmp_path / "elsewhere").write_bytes(b"x")
    os.symlink(tmp_path / "elsewhere", os.path.join(out, "link"))
    with open(os.path.join(out, "file"), "wb") as kept:
        kept.write(b"12345")
    os.mkfifo(os.path.join(out, "fifo"))
    with reports.Folder(reports.open_out(out)) as out_fd:
        assert reports.read_bounded(out_fd, "file", 5) == b"12345"
        with pytest.raises(reports.report_reader.ReportTooLarge):
            reports.read_bounded(out_fd, "file", 4)
        # Neither followed nor waited on.
        for name in ("link", "fifo"):
            with pytest.raises(OSError):
                reports.read_bounded(out_fd, name, 5)


def test_write_whole_leaves_nothing_beside_on_failure(out):
    os.mkdir(os.path.join(out, "taken"))
    with reports.Folder(reports.open_out(out)) as out_fd:
        reports.write_whole(out_fd, "new", b"data")
        with pytest.raises(OSError):
            reports.write_whole(out_fd, "taken", b"data")
    assert sorted(os.listdir(out)) == ["new", "taken"]
    with open(os.path.join(out, "new"), "rb") as written:
        assert written.read() == b"data"
