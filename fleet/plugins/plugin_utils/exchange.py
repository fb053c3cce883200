# Copyright: netid's authors
# MIT License (see LICENSE)
"""One command on a host over ssh, bounded in what it holds and in time.

Ansible's ssh connection plugin writes a command's stdin whole before it
reads its stdout, and keeps all of stdout and stderr: a login shell that
prints more than the pipes hold before the command reads its stdin
deadlocks it, and whatever a host sends is held on the controller. So
netid.fleet.collect runs the ssh command that plugin builds (its options,
keys, control socket and sshpass) itself, here: stdin is written while
stdout and stderr are read, in one select loop; what the host's start-up
prints before the marker line is dropped as it comes; the exchange is
cut off once the start-up has sent more than `startup_bound` bytes, the
rest more than `bound`, or at the deadline. Our lines go to a callback
as they come, which keeps what it needs.
"""

import collections
import os
import selectors
import subprocess
import time

# What is kept of a line before the marker line, and of stderr.
_TAIL = 4096
_STDERR_KEPT = 64 << 10


class Cut(Exception):
    """Raised by on_line: the host is cut off, for this reason."""


class Outcome:
    """How the exchange ended: rc (None when cut off), why it was cut off
    ("startup", "bound", "deadline" or on_line's Cut, else None), whether
    the marker line came (started), and the end of stderr."""

    def __init__(self):
        self.rc = None
        self.cut = None
        self.started = False
        self.stderr = b""
        self.received = 0


def run(argv, start_line, first, on_line, startup_bound, bound, seconds, password=None, password_fds=None):
    """Runs argv (an ssh command line) sending first on its stdin. Each
    line after start_line goes to on_line, which may return bytes to send
    next, after which stdin is closed (once), or raise Cut. Before
    start_line at most startup_bound bytes may come, after it bound.
    Returns an Outcome."""
    outcome = Outcome()
    stderr = collections.deque()
    stderr_size = 0
    extra = {"pass_fds": password_fds} if password_fds else {}
    process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               **extra)
    if password_fds:
        os.close(password_fds[0])
        try:
            os.write(password_fds[1], password + b"\n")
        except BrokenPipeError:
            pass
        os.close(password_fds[1])
    pending = memoryview(first)
    answered = False
    partial = b""
    selector = selectors.DefaultSelector()
    for stream in (process.stdin, process.stdout, process.stderr):
        os.set_blocking(stream.fileno(), False)
    selector.register(process.stdout, selectors.EVENT_READ)
    selector.register(process.stderr, selectors.EVENT_READ)
    selector.register(process.stdin, selectors.EVENT_WRITE)
    readers = 2
    startup = 0
    end = time.monotonic() + seconds

    def stream_idle(stream):
        try:
            selector.get_key(stream)
        except KeyError:
            return True
        return False

    def close_stdin():
        if process.stdin is not None and not process.stdin.closed:
            try:
                selector.unregister(process.stdin)
            except KeyError:
                pass
            process.stdin.close()

    try:
        while readers:
            left = end - time.monotonic()
            if left <= 0:
                outcome.cut = "deadline"
                break
            for key, _ in selector.select(min(left, 1.0)):
                stream = key.fileobj
                if stream is process.stdin:
                    try:
                        written = os.write(stream.fileno(), pending[:1 << 16])
                    except BrokenPipeError:
                        close_stdin()
                        continue
                    except BlockingIOError:
                        continue
                    pending = pending[written:]
                    if not pending:
                        if answered:
                            close_stdin()
                        else:
                            selector.unregister(stream)
                    continue
                try:
                    chunk = os.read(stream.fileno(), 1 << 16)
                except BlockingIOError:
                    continue
                if not chunk:
                    selector.unregister(stream)
                    readers -= 1
                    continue
                outcome.received += len(chunk)
                if not outcome.started and outcome.received > startup_bound:
                    outcome.cut = "startup"
                    readers = 0
                    break
                if outcome.started and outcome.received - startup > bound:
                    outcome.cut = "bound"
                    readers = 0
                    break
                if stream is process.stderr:
                    stderr.append(chunk)
                    stderr_size += len(chunk)
                    while stderr_size - len(stderr[0]) > _STDERR_KEPT:
                        stderr_size -= len(stderr.popleft())
                    continue
                lines = (partial + chunk).split(b"\n")
                partial = lines.pop()
                for line in lines:
                    if not outcome.started:
                        outcome.started = line == start_line
                        startup = outcome.received
                        continue
                    try:
                        reply = on_line(line)
                    except Cut as cut:
                        outcome.cut = str(cut)
                        readers = 0
                        break
                    if not answered:
                        if reply is not None:
                            answered = True
                            pending = memoryview(bytes(pending) + reply)
                            if process.stdin.closed:
                                pass
                            elif not pending:
                                close_stdin()
                            elif stream_idle(process.stdin):
                                selector.register(process.stdin, selectors.EVENT_WRITE)
                if outcome.cut:
                    # on_line cut the host off: no more of it is read.
                    break
                if not outcome.started and len(partial) > _TAIL:
                    # A start-up's endless line: only its end can begin ours.
                    partial = partial[-_TAIL:]
    finally:
        if outcome.cut:
            process.kill()
        close_stdin()
        selector.close()
        process.stdout.close()
        process.stderr.close()
        try:
            rc = process.wait(max(end - time.monotonic(), 1))
        except subprocess.TimeoutExpired:
            outcome.cut = outcome.cut or "deadline"
            process.kill()
            rc = process.wait()
        outcome.rc = None if outcome.cut else rc
    if partial and outcome.started and not outcome.cut:
        try:
            on_line(partial)
        except Cut as cut:
            outcome.cut = str(cut)
    outcome.stderr = b"".join(stderr)[-_STDERR_KEPT:]
    return outcome
