"""exchange.py on real processes: what a host's start-up prints before
our first line, and what comes after it, bounded as it comes (at the
collect action's own bounds), the deadline kept, and our answer sent
once our lines ask for it."""

import time

from ansible_collections.netid.fleet.plugins.action import collect
from ansible_collections.netid.fleet.plugins.plugin_utils import exchange

START = b"netid-0123456789abcdef01234567 sh"
# The start-up's bound, as the collect module documents it.
MARGIN = 1 << 20
CHUNK = 1 << 16


def run(script, on_line=None, bound=MARGIN, seconds=30, first=b""):
    lines = []
    ended = exchange.run(["sh", "-c", script], START, first, on_line or lines.append, collect._MARGIN, bound,
                         seconds)
    return ended, lines


def test_a_greeting_under_the_margin_is_dropped():
    ended, lines = run(f"head -c {MARGIN - 4096} /dev/zero; echo; echo '{START.decode()}'; echo ours")
    assert (ended.started, ended.cut, ended.rc, lines) == (True, None, 0, [b"ours"])


def test_a_greeting_over_the_margin_is_cut_off():
    # An endless greeting, in lines and in one line: cut off once past
    # the margin, not at the deadline.
    for script in ("yes", "cat /dev/zero"):
        began = time.monotonic()
        ended, lines = run(script + f"; echo '{START.decode()}'")
        assert (ended.started, ended.cut, ended.rc, lines) == (False, "startup", None, [])
        assert MARGIN < ended.received <= MARGIN + CHUNK
        assert time.monotonic() - began < 10


def test_what_follows_our_first_line_is_bounded():
    began = time.monotonic()
    ended, lines = run(f"echo '{START.decode()}'; yes", bound=100000)
    assert (ended.started, ended.cut, ended.rc) == (True, "bound", None)
    assert len(b"\n".join(lines)) <= 100000 + CHUNK
    assert time.monotonic() - began < 10


def test_stderr_counts_and_is_kept_short():
    ended, _ = run(f"echo '{START.decode()}'; yes >&2", bound=10 * MARGIN)
    assert ended.cut == "bound"
    assert len(ended.stderr) <= exchange._STDERR_KEPT


def test_deadline():
    began = time.monotonic()
    ended, _ = run(f"echo '{START.decode()}'; sleep 30", seconds=1)
    assert (ended.cut, ended.rc) == ("deadline", None)
    assert time.monotonic() - began < 5


def test_the_answer_is_sent_once_asked_and_stdin_closed():
    # The host reads its first line, asks, reads the answer (larger than a
    # pipe holds, so still on its way while the host speaks), then reads
    # to the end: it ends only once stdin is closed after the answer, and
    # only the first answer goes.
    asked = []
    size = 4 << 20

    def on_line(line):
        asked.append(line)
        if line == b"ask":
            return b"go\n" + b"x" * size
        return b"again\n" if len(asked) > 2 else None

    script = (f"read -r first; echo '{START.decode()}'; echo \"$first\"; echo ask; "
              "read -r go; echo \"$go\"; wc -c")
    ended, _ = run(script, on_line=on_line, first=b"hello\n", seconds=10)
    assert (ended.cut, ended.rc) == (None, 0)
    assert [line.strip() for line in asked] == [b"hello", b"ask", b"go", b"%d" % size]
