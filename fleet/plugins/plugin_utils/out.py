"""The reports folder OUT, as the collection keeps it on the controller:

    OUT/FOLDER/interfaces.txt   a host's last good report (FOLDER: folder_name)
    OUT/hosts.csv               every host OUT has seen, its last status
    OUT/addresses.csv           every address of every kept report
    OUT/changes.csv             what each report changed since the one before
    OUT/.netid/hosts/FOLDER.json  a host's state, the tables' source
    OUT/.netid/run.PID.NODE.XXXX  a run's netids (release.py), removed at its end

FOLDER never starts with a dot, so nothing of a host's can be taken for
OUT/.netid. Every file is written whole beside its place and renamed over
it, or not at all.
"""

import csv
import datetime
import hashlib
import io
import json
import os
import stat
import tempfile

from ansible_collections.netid.fleet.plugins.plugin_utils import report as report_reader

STATE = ".netid"
REPORT = "interfaces.txt"
HOSTS_HEADER = ["host", "folder", "status", "reason", "collected"]
CHANGES_HEADER = ["time", "host", "change", "before", "after"]
# The changes a host's state keeps, its latest ones.
KEPT_CHANGES = 1000
# A state file is small: its changes and a few names.
STATE_LIMIT = 16 << 20
# Longer names than this are kept by a digest, within NAME_MAX.
FOLDER_MAX = 200
_KEPT = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._+@-")


def folder_name(host):
    """The folder of OUT for the inventory name host: one path component
    that neither climbs nor nests. Bytes other than letters, digits and
    . _ + @ - are written %XX, and so is a leading dot (so "..", "." and
    hidden names are encoded too); "/" and NUL always are. A name whose
    encoding is longer than FOLDER_MAX is kept as %sha256-DIGEST, a form
    the encoding never makes."""
    data = host.encode("utf-8", "surrogatepass")
    folder = "".join(chr(b) if b in _KEPT and not (i == 0 and b == 0x2E) else "%%%02X" % b
                     for i, b in enumerate(data))
    if not folder:
        folder = "%"
    if len(folder) > FOLDER_MAX:
        folder = "%sha256-" + hashlib.sha256(data).hexdigest()
    return folder


def now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def text(value):
    # surrogateescape: a byte that is not UTF-8 is written back as itself.
    return value.decode("utf-8", "surrogateescape") if isinstance(value, bytes) else value


def make_folder(path):
    """path, made when missing; refused when it is anything but a folder
    (a symlink someone left there is not followed)."""
    try:
        os.mkdir(path, 0o755)
    except FileExistsError:
        pass
    if not stat.S_ISDIR(os.lstat(path).st_mode):
        raise OSError(f"{path} is not a folder")
    return path


def safe_folder(out, folder):
    """OUT/FOLDER, made when missing (make_folder)."""
    return make_folder(os.path.join(out, folder))


def write_whole(path, data):
    """Writes data (bytes) beside path, then renames it over path."""
    fd, work = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
        os.chmod(work, 0o644)
        os.replace(work, path)
    except BaseException:
        os.unlink(work)
        raise


def write_csv(path, header, rows):
    """Writes the table path whole, then renames it into place."""
    text = io.StringIO(newline="")
    writer = csv.writer(text)
    writer.writerow(header)
    writer.writerows(rows)
    write_whole(path, text.getvalue().encode("utf-8", "surrogateescape"))


def state_folder(out):
    path = os.path.join(out, STATE)
    hosts = os.path.join(path, "hosts")
    for folder in (out, path, hosts):
        make_folder(folder)
    return hosts


def read_state(out, folder):
    path = os.path.join(out, STATE, "hosts", folder + ".json")
    try:
        return json.loads(report_reader.read_bounded(path, STATE_LIMIT))
    except (OSError, ValueError):
        return None


def write_state(out, folder, state):
    path = os.path.join(state_folder(out), folder + ".json")
    write_whole(path, json.dumps(state, sort_keys=True).encode("ascii"))


def changes(before, after, time):
    """What the report after changed since before, as rows of
    [time, change, before, after] (before None: the host's first report)."""
    if before is None:
        return []
    rows = []
    old = {(a.address, a.type) for a in before.addresses}
    new = {(a.address, a.type) for a in after.addresses}
    rows.extend([time, "address removed", text(a), ""] for a, _ in sorted(old - new))
    rows.extend([time, "address added", "", text(a)] for a, _ in sorted(new - old))
    if before.host_name != after.host_name:
        rows.append([time, "host name changed", text(before.host_name), text(after.host_name)])
    if before.domain_name != after.domain_name:
        rows.append([time, "domain name changed", text(before.domain_name), text(after.domain_name)])
    return rows


def keep(out, host, run, status, reason, data=None, limit=report_reader.REPORT_LIMIT):
    """Records a host's outcome: for ok, data (a parsed good report's
    bytes) is renamed over OUT/FOLDER/interfaces.txt and what it changed
    noted; then the host's state. Returns the status and reason as kept:
    a report that cannot be kept makes the host failed."""
    folder = folder_name(host)
    time = now()
    state = read_state(out, folder) or {}
    noted = list(state.get("changes", []))
    if status == "ok":
        try:
            after = report_reader.parse(data, host)
            path = os.path.join(safe_folder(out, folder), REPORT)
            try:
                before = report_reader.parse_file(path, host, limit)
            except (OSError, ValueError):
                before = None
            write_whole(path, data)
            noted.extend(changes(before, after, time))
        except (OSError, ValueError) as error:
            status, reason = "failed", f"could not keep the report: {error}"
    state = {"host": host, "folder": folder, "run": run, "status": status, "reason": reason,
             "time": time, "collected": time if status == "ok" else state.get("collected", ""),
             "changes": noted[-KEPT_CHANGES:]}
    try:
        write_state(out, folder, state)
    except OSError as error:
        status, reason = "failed", f"{reason}; " if reason else ""
        reason = f"{reason}could not write its state in {out}: {error}"
    return status, reason


def states(out):
    """Every host's state OUT holds, by inventory name."""
    folder = os.path.join(out, STATE, "hosts")
    found = []
    try:
        names = sorted(os.listdir(folder))
    except FileNotFoundError:
        names = []
    for name in names:
        if name.endswith(".json") and not name.startswith("."):
            state = read_state(out, name[:-len(".json")])
            if isinstance(state, dict) and state.get("folder") == name[:-len(".json")]:
                found.append(state)
    return sorted(found, key=lambda s: str(s.get("host")))


def tables(out, limit=report_reader.REPORT_LIMIT):
    """hosts.csv, addresses.csv and changes.csv of OUT as a whole, each
    written whole or not at all. Returns the states and the errors."""
    every = states(out)
    errors = []

    def hosts():
        for s in every:
            yield [s["host"], s["folder"], s["status"], s["reason"], s.get("collected", "")]

    def addresses():
        for s in every:
            path = os.path.join(out, s["folder"], REPORT)
            try:
                kept = report_reader.parse_file(path, s["host"], limit)
            except FileNotFoundError:
                continue
            except (OSError, ValueError) as error:
                errors.append(f"addresses.csv leaves out {s['host']}: {error}")
                continue
            yield from report_reader.address_rows(s["host"], kept)

    def changed():
        rows = [[c[0], s["host"]] + c[1:] for s in every for c in s.get("changes", [])]
        return sorted(rows, key=lambda r: (r[0], r[1]))

    for name, header, rows in (("hosts.csv", HOSTS_HEADER, hosts()),
                               ("addresses.csv", report_reader.ADDRESS_HEADER, addresses()),
                               ("changes.csv", CHANGES_HEADER, changed())):
        try:
            write_csv(os.path.join(out, name), header, rows)
        except OSError as error:
            errors.append(f"could not write {os.path.join(out, name)}: {error}")
    return every, errors
