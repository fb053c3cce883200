"""The collect action's reading of a host's output, through the exchange
that reads it (exchange.run, on a real process): only the lines of the
task's own marker count, from its "sh" line on; the report comes back as
base64 or od's hex, each made here by the real tool, decoded as it comes
and measured against the size announced."""

import os
import subprocess

import pytest

from ansible_collections.netid.fleet.plugins.action import collect
from ansible_collections.netid.fleet.plugins.plugin_utils import exchange

MARKER = "netid-0123456789abcdef01234567"
LIMIT = 1 << 20


def framed(data, kind):
    """The run's output for a report of data, encoded by the host's tool."""
    # base64 -w 7: lines that are not whole groups of four.
    tool = {"base64": ["base64"], "base64-w7": ["base64", "-w", "7"], "hex": ["od", "-An", "-v", "-tx1"]}[kind]
    kind = kind.split("-")[0]
    body = subprocess.run(tool, input=data, capture_output=True, check=True).stdout
    return f"\n{MARKER} sh\n{MARKER} rc 0\n{MARKER} {kind} {len(data)}\n".encode() + body + f"{MARKER} end\n".encode()


def exchanged(tmp_path, output, limit=LIMIT):
    """What the action makes of a host that printed output: (how the
    exchange ended, the frames it read), the action's own bounds."""
    path = tmp_path / "output"
    path.write_bytes(output)
    frames = collect.Frames(MARKER, limit)
    ended = exchange.run(["cat", str(path)], f"{MARKER} sh".encode(), b"", frames, collect._MARGIN,
                         collect.framed_bound(limit) + collect._MARGIN, 30)
    return ended, frames


@pytest.mark.parametrize("output, started, values, swept", [
    # A start-up's greeting that prints marker-like lines before ours;
    # another task's marker and a longer word are not ours; the first
    # value of a word counts; each swept folder is counted.
    (f"netid-ffff sh\n{MARKER} shx\n{MARKER} arch evil\n{MARKER} rc 0\nWelcome\n\n{MARKER} sh\n{MARKER} arch x86_64\n"
     f"netid-ffff ready 3\n{MARKER} ready 2\n{MARKER}x ready 1\n{MARKER} ready 4\n"
     f"{MARKER} swept\n{MARKER} swept\n", True, {"arch": "x86_64", "ready": "2"}, 2),
    # No "sh" line: /bin/sh did not run the script; nothing counts.
    (f"{MARKER} arch x86_64\n{MARKER} ready 1\n", False, {}, 0),
])
def test_frames(tmp_path, output, started, values, swept):
    ended, frames = exchanged(tmp_path, output.encode())
    assert (ended.started, ended.cut, ended.rc) == (started, None, 0)
    assert (frames.values, frames.swept, frames.kind) == (values, swept, None)


@pytest.mark.parametrize("kind", ["base64", "base64-w7", "hex"])
@pytest.mark.parametrize("size", [0, 1, 57, 58, 4096, 100003])
def test_decoded(tmp_path, kind, size):
    data = os.urandom(size)
    ended, frames = exchanged(tmp_path, framed(data, kind))
    assert ended.cut is None
    assert collect._decoded(frames, LIMIT) == (data, None)


@pytest.mark.parametrize("kind", ["base64", "hex"])
@pytest.mark.parametrize("change, reason", [
    (lambda text, n: text.replace(f"{MARKER} end\n", ""), "the report was cut off on its way back"),
    (lambda text, n: text.replace(f" {n}\n", f" {n + 1}\n", 1), "the report came back as 1000 bytes, not 1001"),
    (lambda text, n: text.replace(f"{MARKER} end\n", "=\x01\n" + f"{MARKER} end\n"), "the report came back garbled"),
    # Over the limit, the host says so and sends no report.
    (lambda text, n: text.split(f"{MARKER} base64")[0].split(f"{MARKER} hex")[0] + f"{MARKER} large 1048577\n",
     "the report is 1048577 bytes, over the limit of 1048576"),
])
def test_decoded_refused(tmp_path, kind, change, reason):
    output = change(framed(os.urandom(1000), kind).decode(), 1000)
    ended, frames = exchanged(tmp_path, output.encode())
    assert ended.cut is None
    assert collect._decoded(frames, LIMIT) == (None, reason)


@pytest.mark.parametrize("kind", ["base64", "hex"])
@pytest.mark.parametrize("change", [
    # Announced over the limit, or not as a number.
    lambda text, n: text.replace(f" {n}\n", f" {LIMIT + 1}\n", 1),
    lambda text, n: text.replace(f" {n}\n", " x\n", 1),
    # More than the size it announced: cut off as it comes, not decoded.
    lambda text, n: text.replace(f"{MARKER} end\n", "00" * 4 * n + f"\n{MARKER} end\n"),
    lambda text, n: text.replace(f"{MARKER} end\n", "AAAA\n" * n + f"{MARKER} end\n"),
])
def test_more_than_a_report_is_cut_off(tmp_path, kind, change):
    output = change(framed(os.urandom(1000), kind).decode(), 1000)
    ended, frames = exchanged(tmp_path, output.encode())
    assert (ended.cut, ended.rc) == ("bound", None)
    assert len(frames.data) <= 1000 + (1 << 16)


def test_a_report_at_the_limit_in_the_larger_framing(tmp_path):
    data = os.urandom(LIMIT)
    ended, frames = exchanged(tmp_path, framed(data, "hex"))
    assert (ended.cut, collect._decoded(frames, LIMIT)) == (None, (data, None))


def test_no_report(tmp_path):
    ended, frames = exchanged(tmp_path, f"\n{MARKER} sh\n{MARKER} rc 0\n{MARKER} nofile\n".encode())
    assert collect._decoded(frames, 100) == (None, None)
