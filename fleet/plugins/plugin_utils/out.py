"""The reports folder OUT, as the collection keeps it on the controller:

    OUT/FOLDER/interfaces.txt   a host's last good report (FOLDER: folder_name)
    OUT/hosts.csv               every host OUT has seen, its last status
    OUT/addresses.csv           every address of every kept report
    OUT/changes.csv             what each report changed since the one before
    OUT/.netid/hosts/FOLDER.json  a host's state, the tables' source
    OUT/.netid/run.PID.NODE.XXXX  a run's netids (release.py), removed at its end

FOLDER never starts with a dot, so nothing of a host's can be taken for
OUT/.netid. Every file is written whole beside its place and renamed over
it, or not at all. Every path below OUT is opened from a descriptor of
its folder without following a symlink, and OUT, .netid and every folder
used in them must be the controller user's alone (_check_folder).
"""

import csv
import errno
import datetime
import hashlib
import io
import json
import os
import secrets
import stat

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


class Refused(OSError):
    """A folder of OUT, or OUT, that others could steer: not used."""


def _flags():
    return os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | getattr(os, "O_CLOEXEC", 0)


def _check_folder(fd, shown, sticky_ours=False):
    """Refuses the folder open as fd unless the controller's user alone
    can change it: its own and writable by no one else, or (OUT and
    .netid, sticky_ours) sticky and its own, where others may make names
    but not remove or rename ours."""
    st = os.fstat(fd)
    if not stat.S_ISDIR(st.st_mode):
        raise Refused(f"{shown} is not a folder")
    mode = stat.S_IMODE(st.st_mode)
    if st.st_uid != os.geteuid():
        raise Refused(f"{shown} is not a folder of the controller's user's own (owner uid {st.st_uid}): refused")
    if mode & 0o022 and not (sticky_ours and mode & stat.S_ISVTX):
        raise Refused(f"{shown} is writable by other users (mode {mode:04o}): refused; make it "
                      "writable by its owner alone, or sticky")


def open_out(out, make=True):
    """OUT's descriptor, OUT made when missing (make). OUT itself is the
    path the user gave; every path below it is taken from this descriptor."""
    if make:
        try:
            os.mkdir(out, 0o755)
        except FileExistsError:
            pass
    fd = os.open(out, os.O_RDONLY | os.O_DIRECTORY | getattr(os, "O_CLOEXEC", 0))
    try:
        _check_folder(fd, out, sticky_ours=True)
    except BaseException:
        os.close(fd)
        raise
    return fd


def open_folder(parent, name, shown, make=True, sticky_ours=False):
    """The folder name in the folder open as parent, made when missing
    (make); refused when it is a symlink (not followed), not a folder, or
    not the controller user's alone (_check_folder)."""
    if make:
        try:
            os.mkdir(name, 0o755, dir_fd=parent)
        except FileExistsError:
            pass
    try:
        fd = os.open(name, _flags(), dir_fd=parent)
    except OSError as error:
        if error.errno in (errno.ELOOP, errno.ENOTDIR):
            raise Refused(f"{shown} is not a folder (a symlink is not followed)") from None
        raise
    try:
        _check_folder(fd, shown, sticky_ours)
    except BaseException:
        os.close(fd)
        raise
    return fd


class Folder:
    """A folder's descriptor for a with block."""

    def __init__(self, fd):
        self.fd = fd

    def __enter__(self):
        return self.fd

    def __exit__(self, *exc):
        os.close(self.fd)


def read_bounded(folder, name, limit):
    """The bytes of the regular file name in the folder open as folder
    (not followed when a symlink), refused past limit bytes."""
    fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0),
                 dir_fd=folder)
    with os.fdopen(fd, "rb") as kept:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError(f"{name} is not a regular file")
        data = kept.read(limit + 1)
    if len(data) > limit:
        raise report_reader.ReportTooLarge(f"{name} is larger than {limit} bytes")
    return data


def write_whole(folder, name, data):
    """Writes data (bytes) beside name in the folder open as folder, then
    renames it over name."""
    while True:
        work = "." + name + "." + secrets.token_hex(4)
        try:
            fd = os.open(work, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | getattr(os, "O_CLOEXEC", 0),
                         0o644, dir_fd=folder)
            break
        except FileExistsError:
            continue
    try:
        with os.fdopen(fd, "wb") as written:
            written.write(data)
            os.fchmod(written.fileno(), 0o644)
        os.rename(work, name, src_dir_fd=folder, dst_dir_fd=folder)
    except BaseException:
        os.unlink(work, dir_fd=folder)
        raise


def write_csv(folder, name, header, rows):
    """Writes the table name of the folder open as folder whole, then
    renames it into place."""
    text = io.StringIO(newline="")
    writer = csv.writer(text)
    writer.writerow(header)
    writer.writerows(rows)
    write_whole(folder, name, text.getvalue().encode("utf-8", "surrogateescape"))


def open_state(out_fd, make=True):
    """OUT/.netid's descriptor."""
    return open_folder(out_fd, STATE, STATE, make=make, sticky_ours=True)


def _hosts_folder(out_fd, make=True):
    with Folder(open_state(out_fd, make)) as state:
        return open_folder(state, "hosts", os.path.join(STATE, "hosts"), make=make)


def read_state(hosts, folder):
    try:
        return json.loads(read_bounded(hosts, folder + ".json", STATE_LIMIT))
    except (OSError, ValueError):
        return None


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
    try:
        out_fd = open_out(out)
    except OSError as error:
        return "failed", (f"{reason}; " if reason else "") + f"could not use the reports folder {out}: {error}"
    with Folder(out_fd):
        try:
            hosts = _hosts_folder(out_fd)
        except OSError as error:
            return "failed", (f"{reason}; " if reason else "") + f"could not write its state in {out}: {error}"
        with Folder(hosts):
            state = read_state(hosts, folder) or {}
            noted = list(state.get("changes", []))
            if status == "ok":
                try:
                    after = report_reader.parse(data, host)
                    with Folder(open_folder(out_fd, folder, folder)) as kept:
                        try:
                            before = report_reader.parse(read_bounded(kept, REPORT, limit), host)
                        except (OSError, ValueError):
                            before = None
                        write_whole(kept, REPORT, data)
                    noted.extend(changes(before, after, time))
                except (OSError, ValueError) as error:
                    status, reason = "failed", f"could not keep the report: {error}"
            state = {"host": host, "folder": folder, "run": run, "status": status, "reason": reason,
                     "time": time, "collected": time if status == "ok" else state.get("collected", ""),
                     "changes": noted[-KEPT_CHANGES:]}
            try:
                write_whole(hosts, folder + ".json", json.dumps(state, sort_keys=True).encode("ascii"))
            except OSError as error:
                status, reason = "failed", f"{reason}; " if reason else ""
                reason = f"{reason}could not write its state in {out}: {error}"
    return status, reason


def states(out_fd):
    """Every host's state OUT holds, by inventory name."""
    found = []
    try:
        hosts = _hosts_folder(out_fd, make=False)
    except FileNotFoundError:
        return found
    with Folder(hosts):
        for name in sorted(os.listdir(hosts)):
            if name.endswith(".json") and not name.startswith("."):
                state = read_state(hosts, name[:-len(".json")])
                if isinstance(state, dict) and state.get("folder") == name[:-len(".json")]:
                    found.append(state)
    return sorted(found, key=lambda s: str(s.get("host")))


def tables(out, limit=report_reader.REPORT_LIMIT):
    """hosts.csv, addresses.csv and changes.csv of OUT as a whole, each
    written whole or not at all. Returns the states and the errors."""
    errors = []
    try:
        out_fd = open_out(out)
    except OSError as error:
        return [], [f"could not use the reports folder {out}: {error}"]
    with Folder(out_fd):
        every = states(out_fd)

        def hosts():
            for s in every:
                yield [s["host"], s["folder"], s["status"], s["reason"], s.get("collected", "")]

        def addresses():
            for s in every:
                try:
                    with Folder(open_folder(out_fd, s["folder"], s["folder"], make=False)) as kept:
                        data = read_bounded(kept, REPORT, limit)
                    parsed = report_reader.parse(data, s["host"])
                except FileNotFoundError:
                    continue
                except (OSError, ValueError) as error:
                    errors.append(f"addresses.csv leaves out {s['host']}: {error}")
                    continue
                yield from report_reader.address_rows(s["host"], parsed)

        def changed():
            rows = [[c[0], s["host"]] + c[1:] for s in every for c in s.get("changes", [])]
            return sorted(rows, key=lambda r: (r[0], r[1]))

        for name, header, rows in (("hosts.csv", HOSTS_HEADER, hosts()),
                                   ("addresses.csv", report_reader.ADDRESS_HEADER, addresses()),
                                   ("changes.csv", CHANGES_HEADER, changed())):
            try:
                write_csv(out_fd, name, header, rows)
            except OSError as error:
                errors.append(f"could not write {os.path.join(out, name)}: {error}")
    return every, errors
