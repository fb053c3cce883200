# Copyright: netid's authors
# MIT License (see LICENSE)
"""netid.fleet.collect: runs netid on one host and keeps its report in OUT.

Two commands over the host's connection, each one POSIX sh command line
(/bin/sh -c, whatever the login shell, as long as it can start /bin/sh):

1. the probe: proves that /bin/sh ran it, says the architecture, removes
   the run folders of earlier runs that were killed on this host, and
   names the first base folder (by its number, never its path) where a
   fresh folder of the user's takes a program that runs, with room for
   netid;
2. the run: makes the run folder there (mktemp -d), a trap removing it on
   exit and hangup; netid comes on stdin, runs in the folder, and its
   report is handed back as a marker line and base64 (od's hex where the
   host has no base64) between the marker lines.

Every line of ours starts with a marker made afresh for the task, so that
nothing a shell start-up prints can be taken for one. The host's output
is only ever searched for those lines; the controller takes no path, or
anything but numbers and the report's bytes, from it.
"""

from __future__ import annotations

import base64
import binascii
import re
import secrets

from ansible.errors import AnsibleConnectionFailure
from ansible.plugins.action import ActionBase

from ansible_collections.netid.fleet.plugins.plugin_utils import out as reports

# The folders tried, in order; the probe says which by its number.
_BASES = '"${XDG_RUNTIME_DIR:-}" "${HOME:-}" "${TMPDIR:-/tmp}" /var/tmp'
_BASE_NAMES = "$XDG_RUNTIME_DIR, $HOME, $TMPDIR or /tmp, /var/tmp"

# Both scripts are one line and hold no "!" or "'": tcsh and fish, as
# login shells, then hand them to /bin/sh as they are. @M@ is the marker.
_CLEAN = 'rm -f -- "$d/netid" "$d/interfaces.txt" "$d/probe" "$d/stamp";rmdir -- "$d" 2>/dev/null'
_PROBE = (
    'M=@M@;N=@N@;h=$(uname -n);echo;echo "$M sh";echo "$M arch $(uname -m)";'
    # A run folder of an earlier run: ours by name, owner and stamp
    # ("netid-run PID NODE MARKER"), made on this host by a shell that is
    # gone. Only its own files are removed, by name.
    'for b in ' + _BASES + ';do [ -n "$b" ]||continue;for d in "$b"/.netid-run.*;do '
    '[ -d "$d" ]&&[ -O "$d" ]&&[ -f "$d/stamp" ]||continue;'
    '[ -h "$d" ]||[ -h "$d/stamp" ]&&continue;'
    'read -r t p n k <"$d/stamp"||continue;'
    '[ "$t" = netid-run ]&&[ "$n" = "$h" ]&&[ "$p" -gt 0 ] 2>/dev/null||continue;'
    # Its shell is gone unless process p still runs the command of its
    # marker k (a pid may be used again; a zombie runs nothing).
    'if command -v ps >/dev/null 2>&1;then case "$(ps -o args= -p "$p" 2>/dev/null)" in *"M=$k;"*)continue;;esac;'
    'else kill -0 "$p" 2>/dev/null&&continue;fi;' + _CLEAN + '&&echo "$M swept";done;done;'
    # The first base where a fresh folder takes a program that runs (an
    # empty file: sh runs it itself unless the mount is noexec) and has
    # N KiB free.
    'i=0;for b in ' + _BASES + ';do i=$((i+1));'
    '[ -n "$b" ]&&[ -d "$b" ]&&[ -w "$b" ]||continue;'
    'd=$(mktemp -d "$b/.netid-run.XXXXXXXX" 2>/dev/null)||continue;ok=;'
    'echo "netid-run $$ $h $M" >"$d/stamp"&&: >"$d/probe"&&chmod 700 "$d/probe"&&"$d/probe" 2>/dev/null&&'
    'set -- $(df -Pk "$d" 2>/dev/null|tail -n 1)&&[ "${4:-0}" -ge "$N" ] 2>/dev/null&&ok=$i;'
    + _CLEAN + ';[ -n "$ok" ]&&echo "$M base $ok"&&exit 0;done;echo "$M nowhere"'
)
_RUN = (
    'M=@M@;L=@L@;I=@I@;h=$(uname -n);echo;echo "$M sh";'
    'f(){ echo "$M fail $1";cat >/dev/null;exit 0;};'
    'i=0;for b in ' + _BASES + ';do i=$((i+1));[ "$i" = "$I" ]&&break;done;'
    'd=$(mktemp -d "$b/.netid-run.XXXXXXXX")||f mktemp;'
    'c(){ ' + _CLEAN + ';};trap c EXIT;trap "exit 1" HUP INT TERM PIPE;'
    'echo "netid-run $$ $h $M" >"$d/stamp"||f copy;cat >"$d/netid"||f copy;chmod 700 "$d/netid"||f copy;'
    'cd "$d"||f copy;./netid;echo "$M rc $?";'
    'if [ -h interfaces.txt ];then echo "$M nofile";elif [ -f interfaces.txt ];then '
    's=$(wc -c <interfaces.txt);s=$((s+0));'
    'if [ "$s" -gt "$L" ];then echo "$M large $s";'
    'elif command -v base64 >/dev/null 2>&1;then echo "$M base64 $s";base64 <interfaces.txt;echo "$M end";'
    'else echo "$M hex $s";od -An -v -tx1 <interfaces.txt;echo "$M end";fi;'
    'else echo "$M nofile";fi'
)
# Room for netid and its report, beyond netid's own size.
_ROOM_KIB = 1024


def shown(text, limit=200):
    """A host's text as a reason may show it: printable, one line, short."""
    text = "".join(c if c.isprintable() else " " for c in text[:limit * 4])
    text = " ".join(text.split())
    return text[:limit] + ("..." if len(text) > limit else "")


class Frames:
    """The marker lines of one command's output, from the first "sh" line on."""

    def __init__(self, output, marker):
        self.output = output
        start = output.find("\n" + marker + " sh\n")
        self.posix = start >= 0
        pattern = re.compile("^" + re.escape(marker) + " ([a-z0-9]+)(?: ([^\n]*))?$", re.M)
        self.lines = list(pattern.finditer(output, start + 1)) if self.posix else []

    def first(self, word):
        for line in self.lines:
            if line.group(1) == word:
                return line
        return None

    def value(self, word):
        line = self.first(word)
        return None if line is None else (line.group(2) or "")


def _number(value):
    return int(value) if value is not None and re.fullmatch("[0-9]{1,20}", value) else None


def _decoded(frames, limit):
    """The report's bytes between its marker lines, or the reason there
    are none. The framed text is measured before it is decoded."""
    for kind, bound in (("base64", 4 * (limit // 3 + 1) * 77 // 76 + 2),
                        ("hex", 3 * limit + limit // 16 + 2)):
        head = frames.first(kind)
        if head is None:
            continue
        size = _number(head.group(2))
        end = next((line for line in frames.lines if line.group(1) == "end" and line.start() > head.end()), None)
        if size is None or end is None:
            return None, "the report was cut off on its way back"
        if size > limit:
            return None, f"the report is {size} bytes, over the limit of {limit}"
        if end.start() - head.end() > bound:
            return None, f"the host handed back more than a report of {limit} bytes"
        framed = "".join(frames.output[head.end():end.start()].split())
        try:
            data = base64.b64decode(framed, validate=True) if kind == "base64" else bytes.fromhex(framed)
        except (binascii.Error, ValueError):
            return None, "the report came back garbled"
        if len(data) != size:
            return None, f"the report came back as {len(data)} bytes, not {size}"
        return data, None
    return None, None


class ActionModule(ActionBase):

    # netid travels on the command's stdin: no temporary folder of Ansible's
    # on the host.
    TRANSFERS_FILES = False
    _VALID_ARGS = frozenset(("programs", "reports", "run", "max_report_size"))

    def _sh(self, script, in_data=None):
        """One command line, /bin/sh -c SCRIPT, over the connection."""
        return self._low_level_execute_command(script, sudoable=False, in_data=in_data,
                                               executable="/bin/sh", encoding_errors="surrogate_or_replace")

    def _outcome(self, task_vars, args):
        """(status, reason, report bytes or None) for this host."""
        programs = args["programs"]
        limit = args["max_report_size"]
        marker = "netid-" + secrets.token_hex(12)
        usable = {arch: p for arch, p in programs.items() if "netid" in p}
        if not usable:
            # Nothing to run: the host is not reached at all.
            return "failed", "; ".join(sorted({p["error"] for p in programs.values()})), None
        need = max(p.get("size", 0) for p in usable.values()) // 1024 + _ROOM_KIB
        try:
            probe = self._sh(_PROBE.replace("@M@", marker).replace("@N@", str(need)))
        except AnsibleConnectionFailure as error:
            return "unreachable", shown(str(error), 400), None
        frames = Frames(probe["stdout"], marker)
        if not frames.posix:
            if probe["rc"] == 255:
                return "unreachable", shown(probe["stderr"], 400) or "ssh exited 255", None
            said = shown(probe["stderr"].strip().splitlines()[-1] if probe["stderr"].strip() else "")
            return "failed", ("the login shell did not run /bin/sh -c (it must be a POSIX or csh-like shell): "
                              f"exit status {probe['rc']}{': ' + said if said else ''}"), None
        self._swept = sum(1 for line in frames.lines if line.group(1) == "swept")
        arch = frames.value("arch") or ""
        if arch not in programs or "netid" not in programs[arch]:
            if arch in programs:
                return "failed", programs[arch]["error"], None
            return "failed", (f"no netid for the architecture {shown(arch, 64)} "
                              f"(the release has {', '.join(sorted(programs))})"), None
        base = _number(frames.value("base"))
        if base is None or not 1 <= base <= 4:
            return "failed", (f"no folder of the user's own where a program may run with {need} KiB free "
                              f"(tried {_BASE_NAMES})"), None
        with open(programs[arch]["netid"], "rb") as netid:
            program = netid.read()
        script = _RUN.replace("@M@", marker).replace("@L@", str(limit)).replace("@I@", str(base))
        try:
            run = self._sh(script, in_data=program)
        except AnsibleConnectionFailure as error:
            return "failed", "the connection was lost during the run: " + shown(str(error), 400), None
        frames = Frames(run["stdout"], marker)
        stderr = run["stderr"]
        if not frames.posix:
            return "failed", (f"the host's shell stopped before the run (exit status {run['rc']}): "
                              + shown(stderr.strip()[-400:])), None
        failure = frames.value("fail")
        if failure is not None:
            said = shown(stderr.strip().splitlines()[-1]) if stderr.strip() else ""
            what = ("could not make the run folder" if failure == "mktemp"
                    else "could not copy netid to the host")
            return "failed", f"{what}{': ' + said if said else ''}", None
        rc = _number(frames.value("rc"))
        if rc is None:
            return "failed", "netid's run was cut off (exit status %s)" % run["rc"], None
        if rc != 0:
            said = [line for line in stderr.splitlines() if line.startswith("netid: ")]
            return "failed", shown(said[-1], 400) if said else f"netid exited with status {rc}", None
        large = _number(frames.value("large"))
        if large is not None:
            return "failed", f"the report is {large} bytes, over the limit of {limit}", None
        data, why = _decoded(frames, limit)
        if why:
            return "failed", why, None
        if data is None:
            return "failed", "netid exited 0 and wrote no interfaces.txt (or a symlink)", None
        return "ok", "", data

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        dummy, args = self.validate_argument_spec(argument_spec=dict(
            programs=dict(type="dict", required=True),
            reports=dict(type="path", required=True),
            run=dict(type="str", required=True),
            max_report_size=dict(type="int", default=reports.report_reader.REPORT_LIMIT),
        ))
        host = task_vars["inventory_hostname"]
        self._swept = 0
        status, reason, data = self._outcome(task_vars, args)
        if status != "unreachable":
            status, reason = reports.keep(args["reports"], host, args["run"], status, reason,
                                          data, args["max_report_size"])
        else:
            kept, why = reports.keep(args["reports"], host, args["run"], status, reason)
            if kept == "failed":
                reason = why
        result.update(changed=False, netid_status=status, reason=reason,
                      folder=reports.folder_name(host), swept=self._swept)
        if status == "unreachable":
            result.update(unreachable=True, msg=reason)
        elif status != "ok":
            result.update(failed=True, msg=reason)
        return result
