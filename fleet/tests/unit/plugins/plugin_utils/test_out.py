"""out.py: the folder of each inventory name, made for real, one name of
OUT's own that neither climbs, nests nor hides."""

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
    made = reports.safe_folder(out, name)
    assert os.path.dirname(made) == out
    assert os.listdir(out) == [name]
    assert not name.startswith(".")


def test_folder_names_are_each_their_own():
    hosts = ["..", "%2E.", ".", "%2E", "a/b", "a%2Fb", "x" * 201, "x" * 202, "", "%", "lan-\udcff", "lan-%FF"]
    names = [reports.folder_name(h) for h in hosts]
    assert len(set(names)) == len(hosts)


def test_folder_over_a_symlink_is_refused(out, tmp_path):
    target = tmp_path / "elsewhere"
    target.mkdir()
    os.symlink(target, os.path.join(out, "web-1"))
    with pytest.raises(OSError):
        reports.safe_folder(out, "web-1")
