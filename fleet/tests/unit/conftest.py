"""The collection's unit tests (pytest, no root, no host): run from the
collection's folder, where ansible-test units would, or from anywhere:
    python3 -m pytest fleet/tests/unit
The collection's modules import each other by its name, so unless it is
already importable as ansible_collections.netid.fleet, a folder of
collections holding it is made for the session and removed after."""

import os
import sys
import tempfile

import pytest

_COLLECTION = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _importable():
    try:
        import ansible_collections.netid.fleet.plugins.plugin_utils.out  # noqa: F401
    except ImportError:
        return False
    return True


_made = None
if not _importable():
    _made = tempfile.mkdtemp(prefix="netid-fleet-unit.")
    os.makedirs(os.path.join(_made, "ansible_collections", "netid"))
    os.symlink(_COLLECTION, os.path.join(_made, "ansible_collections", "netid", "fleet"))
    # Ansible's plugins, once imported, find collections with its own
    # finder, as ansible-test units sets it up: on that folder.
    try:
        from ansible.utils.collection_loader._collection_finder import _AnsibleCollectionFinder
    except ImportError:
        sys.path.insert(0, _made)
    else:
        _AnsibleCollectionFinder(paths=[_made])._install()


def pytest_unconfigure(config):
    if _made is None:
        return
    link = os.path.join(_made, "ansible_collections", "netid", "fleet")
    os.unlink(link)
    for folder in (os.path.dirname(link), os.path.dirname(os.path.dirname(link)), _made):
        os.rmdir(folder)


@pytest.fixture
def out(tmp_path):
    """A fresh reports folder."""
    path = tmp_path / "out"
    path.mkdir()
    return str(path)
