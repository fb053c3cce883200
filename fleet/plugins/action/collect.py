# Copyright: netid's authors
# MIT License (see LICENSE)
"""netid.fleet.collect: runs netid on one host and keeps its report in OUT.

One command over the host's ssh connection, a POSIX sh command line
(/bin/sh -c BOOTSTRAP, whatever the login shell, as long as it can start
/bin/sh), which reads collect.sh (beside this file) from its stdin and
runs it; that script says the host's architecture, removes the run
folders of earlier runs that were killed on this host, makes the run
folder in the first base folder where a program may run with room for
netid, and asks for netid, which the controller sends on the same stdin
once it knows the architecture. netid runs in that folder, and its report
comes back as a marker line and base64 (od's hex where the host has no
base64) between the marker lines.

The exchange (plugin_utils/exchange.py) reads while it writes, drops what
a shell's start-up prints before our first line as it comes, cuts the
host off once it has sent more than a report at the limit could take
(framed, plus _MARGIN), and at the deadline.
"""

from __future__ import annotations

import base64
import binascii
import os
import re
import secrets
import shlex

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_bytes, to_text
from ansible.plugins.action import ActionBase
from ansible.utils.display import Display

from ansible_collections.netid.fleet.plugins.modules import collect as documented
from ansible_collections.netid.fleet.plugins.plugin_utils import exchange
from ansible_collections.netid.fleet.plugins.plugin_utils import out as reports
from ansible_collections.netid.fleet.plugins.plugin_utils import release
from ansible_collections.netid.fleet.plugins.plugin_utils import arguments

display = Display()

_BASE_NAMES = "$XDG_RUNTIME_DIR, $HOME, $TMPDIR or /tmp, /var/tmp"
# One line holding no "!", "'" or backslash: tcsh and fish, as login
# shells, hand it to /bin/sh as it is. The marker is in it, so that ps
# on the host shows it (the sweep's proof that a run still runs).
_BOOTSTRAP = 'M=@M@;read -r n N L;s=$(dd bs=1 count="$n" 2>/dev/null);eval "$s"'
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "collect.sh"), "rb") as _script:
    _SCRIPT = _script.read()
# Room for netid and its report, beyond netid's own size.
_ROOM_KIB = 1024
# What a host's login shell may print before our first line (a greeting),
# and what may come beside the report after it (our lines, stderr).
_MARGIN = 1 << 20


def shown(text, limit=200):
    """A host's text as a reason may show it: printable, one line, short."""
    text = "".join(c if c.isprintable() else " " for c in text[:limit * 4])
    text = " ".join(text.split())
    return text[:limit] + ("..." if len(text) > limit else "")


class Frames:
    """Our lines after the "sh" line, taken as they come (exchange.run's
    on_line): the marker lines' words and values (the first of each
    word, and how many folders were swept), and the report's framed lines
    decoded as they come, so that no more than the report's bytes are
    held: past its announced size, or the limit, the host is cut off."""

    _WORD = re.compile(rb"[a-z0-9]{1,16}\Z")

    def __init__(self, marker, limit, answer=None):
        self.prefix = (marker + " ").encode()
        self.limit = limit
        self.answer = answer
        self.values = {}
        self.swept = 0
        self.kind = None
        self.size = None
        self.ended = False
        self.garbled = False
        self.data = bytearray()
        self.rest = b""
        self.answered = False

    def __call__(self, line):
        if line.startswith(self.prefix):
            word, _, value = line[len(self.prefix):].partition(b" ")
            if self._WORD.match(word):
                self._word(word.decode(), value[:256].decode("utf-8", "replace"))
                if self.answer is not None and not self.answered:
                    reply = self.answer(self)
                    self.answered = reply is not None
                    return reply
                return None
        if self.kind is not None:
            self._data(line)
        return None

    def _word(self, word, value):
        if word == "swept":
            self.swept += 1
            return
        self.values.setdefault(word, value)
        if word in ("base64", "hex") and self.kind is None and not self.ended:
            self.kind = word
            self.size = _number(value)
            if self.size is None or self.size > self.limit:
                raise exchange.Cut("bound")
        elif word == "end" and self.kind is not None:
            if self.kind == "base64" and self.rest:
                self.garbled = True
            self.kind = None
            self.ended = True

    def _data(self, line):
        text = b"".join(line.split())
        try:
            if self.kind == "base64":
                text = self.rest + text
                whole = len(text) // 4 * 4
                self.rest = text[whole:]
                self.data += base64.b64decode(text[:whole], validate=True)
            else:
                self.data += bytes.fromhex(text.decode("ascii"))
        except (binascii.Error, ValueError):
            self.garbled = True
        if len(self.data) > self.size:
            raise exchange.Cut("bound")

    def value(self, word):
        return self.values.get(word)

    def first(self, word):
        return self.values.get(word)


def _number(value):
    return int(value) if value is not None and re.fullmatch("[0-9]{1,20}", value) else None


def _decoded(frames, limit):
    """The report's bytes, or the reason there are none."""
    if frames.size is None:
        large = _number(frames.value("large"))
        if large is not None:
            return None, f"the report is {large} bytes, over the limit of {limit}"
        return None, None
    if not frames.ended:
        return None, "the report was cut off on its way back"
    if frames.garbled:
        return None, "the report came back garbled"
    if len(frames.data) != frames.size:
        return None, f"the report came back as {len(frames.data)} bytes, not {frames.size}"
    return bytes(frames.data), None


def framed_bound(limit):
    """The most a report of limit bytes takes framed (od's hex, the
    larger framing) after our first line."""
    return 3 * limit + limit // 16 + 2


class ActionModule(ActionBase):

    # netid travels on the command's stdin: no temporary folder of Ansible's
    # on the host.
    TRANSFERS_FILES = False
    _supports_check_mode = True

    def _ssh(self, command):
        """The ssh command line Ansible's ssh connection runs for command,
        and sshpass's password and pipe when it uses one."""
        connection = self._connection
        connection.host = connection.get_option("host") or self._play_context.remote_addr
        connection.sshpass_pipe = None
        argv = connection._build_command(connection.get_option("ssh_executable"), "ssh", connection.host, command)
        password = connection.get_option("password") or self._play_context.password
        pipe = getattr(connection, "sshpass_pipe", None)
        display.vvv("SSH: EXEC " + " ".join(shlex.quote(to_text(a)) for a in argv), host=connection.host)
        return [to_bytes(a) for a in argv], (to_bytes(password) if password else None), pipe

    def _outcome(self, args):
        """(status, reason, report bytes or None) for this host."""
        programs = args["programs"]
        limit = args["max_report_size"]
        seconds = args["timeout"]
        marker = "netid-" + secrets.token_hex(12)
        usable = {arch: p for arch, p in programs.items() if p.get("netid")}
        if not usable:
            # Nothing to run: the host is not reached at all.
            return "failed", "; ".join(sorted({p["error"] for p in programs.values() if "error" in p})), None
        if self._play_context.become:
            return "failed", ("become is not supported: netid runs as the connecting user "
                              f"(ansible_user), not as {self._play_context.become_user or 'root'}; "
                              "run the play without become (-b)"), None
        if getattr(self._connection, "transport", "") != "ssh" or not hasattr(self._connection, "_build_command"):
            return "failed", ("netid.fleet.collect needs the ssh connection, not "
                              f"{shown(str(getattr(self._connection, 'transport', '?')), 64)}"), None
        need = max(p.get("size", 0) for p in usable.values()) // 1024 + _ROOM_KIB
        chosen = {}

        def answer(frames):
            """netid for the architecture the host said, once it says
            where it runs it; or stop."""
            if frames.first("nowhere") is not None:
                return b"stop\n"
            if frames.first("ready") is None:
                return None
            arch = frames.value("arch") or ""
            if arch not in usable:
                return b"stop\n"
            try:
                program = release.read_netid(args["reports"], usable[arch]["netid"], 1 << 30)
            except OSError as error:
                chosen["error"] = f"could not read the run's netid: {error}"
                return b"stop\n"
            return b"go %d\n" % len(program) + program

        command = "/bin/sh -c '" + _BOOTSTRAP.replace("@M@", marker) + "'"
        try:
            argv, password, pipe = self._ssh(command)
        except AnsibleError as error:
            return "failed", shown(str(error), 400), None
        first = b"%d %d %d\n" % (len(_SCRIPT), need, limit) + _SCRIPT
        frames = Frames(marker, limit, answer)
        ended = exchange.run(argv, (marker + " sh").encode(), first, frames, _MARGIN,
                             framed_bound(limit) + _MARGIN, seconds, password=password, password_fds=pipe)
        stderr = ended.stderr.decode("utf-8", "replace")
        if ended.cut == "deadline":
            return "failed", f"did not answer within {seconds} s (netid_timeout)", None
        if ended.cut == "startup":
            return "failed", (f"the login shell's start-up printed more than {_MARGIN} bytes before "
                              "it ran /bin/sh -c: cut off"), None
        if ended.cut == "bound":
            return "failed", f"the host handed back more than a report of {limit} bytes: cut off", None
        if not ended.started:
            if ended.rc == 255:
                # Ansible's own words for it, as its connection says them.
                return "unreachable", "Failed to connect to the host via ssh: " + (shown(stderr, 400) or "ssh exited 255"), None
            said = [line for line in stderr.strip().splitlines() if not line.startswith("Warning: Permanently added")]
            if ended.rc == 0:
                return "failed", ("the login shell exited with status 0 before it ran /bin/sh -c: "
                                  "a start-up file of its (such as ~/.bashrc) ends it"), None
            return "failed", ("the login shell did not run /bin/sh -c (it must be a POSIX or csh-like shell): "
                              f"exit status {ended.rc}{': ' + shown(said[-1]) if said else ''}"), None
        self._swept = frames.swept
        arch = frames.value("arch") or ""
        if arch not in usable:
            if arch in programs:
                return "failed", programs[arch].get("error", ""), None
            return "failed", (f"no netid for the architecture {shown(arch, 64)} "
                              f"(the release has {', '.join(sorted(programs))})"), None
        if frames.first("nowhere") is not None:
            return "failed", (f"no folder of the user's own where a program may run with {need} KiB free "
                              f"(tried {_BASE_NAMES})"), None
        if "error" in chosen:
            return "failed", chosen["error"], None
        failure = frames.value("fail")
        if failure is not None:
            said = shown(stderr.strip().splitlines()[-1]) if stderr.strip() else ""
            what = {"mktemp": "could not make the run folder",
                    "short": "netid did not reach the host whole"}.get(failure, "could not copy netid to the host")
            return "failed", f"{what}{': ' + said if said else ''}", None
        rc = _number(frames.value("rc"))
        if rc is None:
            return "failed", "netid's run was cut off (exit status %s)" % ended.rc, None
        if rc != 0:
            said = [line for line in stderr.splitlines() if line.startswith("netid: ")]
            return "failed", shown(said[-1], 400) if said else f"netid exited with status {rc}", None
        data, why = _decoded(frames, limit)
        if why:
            return "failed", why, None
        if data is None:
            return "failed", "netid exited 0 and wrote no interfaces.txt (or a symlink)", None
        return "ok", "", data

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        dummy, args = self.validate_argument_spec(argument_spec=arguments.argument_spec(
            documented.DOCUMENTATION, max_report_size=reports.report_reader.REPORT_LIMIT))
        host = task_vars["inventory_hostname"]
        folder = reports.folder_name(host)
        self._swept = 0
        result.update(changed=False, folder=folder, swept=0)
        if args["refused"]:
            result.update(failed=True, netid_status="failed", reason=args["refused"], msg=args["refused"])
            return result
        if self._task.check_mode:
            usable = [arch for arch, p in args["programs"].items() if "size" in p]
            why = "; ".join(sorted({p["error"] for p in args["programs"].values() if "error" in p}))
            said = (f"would run netid ({', '.join(sorted(usable))}) on {host} and keep its report in "
                    f"{os.path.join(args['reports'], folder, reports.REPORT)}" if usable else f"would fail: {why}")
            # changed: a run would change the host's report and state.
            result.update(changed=True, netid_status="check", reason="", msg=said)
            return result
        status, reason, data = self._outcome(args)
        if status != "unreachable":
            status, reason = reports.keep(args["reports"], host, args["run"], status, reason,
                                          data, args["max_report_size"])
        else:
            kept, why = reports.keep(args["reports"], host, args["run"], status, reason)
            if kept == "failed":
                reason = why
        result.update(netid_status=status, reason=reason, swept=self._swept)
        if status == "unreachable":
            result.update(unreachable=True, msg=reason)
        elif status != "ok":
            result.update(failed=True, msg=reason)
        return result
