"""The collect action's reading of a host's output: only the lines of the
task's own marker count, from its "sh" line on; the report comes back as
base64 or od's hex, each made here by the real tool, and is measured
before it is decoded."""

import os
import subprocess

import pytest

from ansible_collections.netid.fleet.plugins.action import collect

MARKER = "netid-0123456789abcdef01234567"


def framed(data, kind):
    """The run's output for a report of data, encoded by the host's tool."""
    if kind == "base64":
        body = subprocess.run(["base64"], input=data, capture_output=True, check=True).stdout
    else:
        body = subprocess.run(["od", "-An", "-v", "-tx1"], input=data, capture_output=True, check=True).stdout
    return f"\n{MARKER} sh\n{MARKER} rc 0\n{MARKER} {kind} {len(data)}\n" + body.decode() + f"{MARKER} end\n"


@pytest.mark.parametrize("greeting, posix, words", [
    # A start-up's greeting that prints marker-like lines before ours.
    (f"{MARKER} base 4\nWelcome\n", True, ["sh", "arch", "base"]),
    # Another task's marker is not ours.
    ("", True, ["sh", "arch", "base"]),
    # No "sh" line: /bin/sh did not run the probe.
    (None, False, []),
])
def test_frames(greeting, posix, words):
    if greeting is None:
        output = f"{MARKER} arch x86_64\n{MARKER} base 1\n"
    else:
        output = (greeting + f"\n{MARKER} sh\n{MARKER} arch x86_64\nnetid-ffff base 3\n"
                  f"{MARKER} base 2\n{MARKER}x base 1\n")
    frames = collect.Frames(output, MARKER)
    assert frames.posix is posix
    assert [line.group(1) for line in frames.lines] == words
    if posix:
        assert frames.value("arch") == "x86_64"
        assert frames.value("base") == "2"
        assert frames.value("large") is None


@pytest.mark.parametrize("kind", ["base64", "hex"])
@pytest.mark.parametrize("size", [0, 1, 57, 58, 4096, 100003])
def test_decoded(kind, size):
    data = os.urandom(size)
    frames = collect.Frames(framed(data, kind), MARKER)
    assert collect._decoded(frames, 1 << 20) == (data, None)


@pytest.mark.parametrize("kind", ["base64", "hex"])
@pytest.mark.parametrize("change, reason", [
    (lambda text, n: text.replace(f"{MARKER} end\n", ""), "the report was cut off on its way back"),
    (lambda text, n: text.replace(f" {n}\n", f" {n + 1}\n", 1), f"the report came back as 1000 bytes, not 1001"),
    (lambda text, n: text.replace(f" {n}\n", " 1048577\n", 1), "the report is 1048577 bytes, over the limit of 1048576"),
    (lambda text, n: text.replace(f" {n}\n", " x\n", 1), "the report was cut off on its way back"),
    (lambda text, n: text.replace(f"{MARKER} end\n", "=\x01\n" + f"{MARKER} end\n"), "the report came back garbled"),
])
def test_decoded_refused(kind, change, reason):
    frames = collect.Frames(change(framed(os.urandom(1000), kind), 1000), MARKER)
    assert collect._decoded(frames, 1 << 20) == (None, reason)


@pytest.mark.parametrize("kind", ["base64", "hex"])
def test_more_than_a_report_is_not_decoded(kind):
    # A host that sends far more than its report's size allows is refused
    # by the length of what came back.
    limit = 1000
    text = framed(os.urandom(limit), kind).replace(f"{MARKER} end\n", "00" * 4 * limit + f"\n{MARKER} end\n")
    frames = collect.Frames(text, MARKER)
    assert collect._decoded(frames, limit) == (None, f"the host handed back more than a report of {limit} bytes")


def test_no_report():
    frames = collect.Frames(f"\n{MARKER} sh\n{MARKER} rc 0\n{MARKER} nofile\n", MARKER)
    assert collect._decoded(frames, 100) == (None, None)
