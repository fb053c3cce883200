"""Reads netid's reports (interfaces.txt), for the collection's tables and
for scripts.

As a module (the collection imports it as
ansible_collections.netid.fleet.plugins.plugin_utils.report):
    report = parse(data, host)   # data: the file's bytes
    report.addresses             # [Address(number, address, type)]
    report.host_name, report.domain_name, report.line_end
parse() takes LF or CR LF line ends (one kind through the whole report)
and raises MalformedReport, naming the host and the line, for anything
else than a whole report. Addresses and names stay bytes: an interface
name is whatever bytes the kernel holds, not necessarily UTF-8. netid
writes a control byte of a name (below 0x20, and 0x7f) as the four
characters \\xHH, and the names are kept as written; a line that holds a
control byte itself is not netid's and is refused.

As a script:
    python3 report.py check FILE...   parse each file; exit 1 naming the
                                      first malformed one
"""

import os
import re
import stat
import sys
from typing import List, NamedTuple

TYPES = ("IPv4", "IPv6", "Uknown")  # the report's own spelling
HOST_LABEL = b"Host name: "
DOMAIN_LABEL = b"Domain name: "
_ADDRESS_LINE = re.compile(rb"(0|[1-9][0-9]*)\. (.*) Type: (" +
                           b"|".join(t.encode() for t in TYPES) + rb")\Z", re.DOTALL)

_CONTROL = re.compile(rb"[\x00-\x1f\x7f]")

# How much of a line a message shows.
SHOWN = 120


class Address(NamedTuple):
    number: int
    address: bytes
    type: str


class Report(NamedTuple):
    addresses: List[Address]
    host_name: bytes
    domain_name: bytes
    line_end: bytes


class MalformedReport(ValueError):
    def __init__(self, host, line_number, line, reason):
        self.host, self.line_number, self.line, self.reason = host, line_number, line, reason
        # A line is shown cut to SHOWN bytes: a report may be huge.
        shown = "" if line is None else ": " + repr(line[:SHOWN])[1:] + ("..." if len(line) > SHOWN else "")
        super().__init__(f"{host}: line {line_number}: {reason}{shown}")


def _lines(data, host):
    """The report's lines without their ends, and the line end it uses."""
    end = b"\r\n" if data.split(b"\n", 1)[0].endswith(b"\r") else b"\n"
    lines = data.split(b"\n")
    if lines[-1] != b"":
        raise MalformedReport(host, len(lines), lines[-1], "the last line has no line end")
    lines.pop()
    for number, line in enumerate(lines, 1):
        if end == b"\r\n" and not line.endswith(b"\r"):
            raise MalformedReport(host, number, line, "a line ending in LF in a CR LF report")
        if end == b"\n" and line.endswith(b"\r"):
            raise MalformedReport(host, number, line, "a line ending in CR LF in an LF report")
    lines = [line[:-1] if end == b"\r\n" else line for line in lines]
    for number, line in enumerate(lines, 1):
        if _CONTROL.search(line):
            raise MalformedReport(host, number, line, "a control byte, which netid writes as \\xHH")
    return lines, end


def parse(data: bytes, host: str = "report") -> Report:
    lines, end = _lines(data, host)
    addresses = []
    number = 0
    for number, line in enumerate(lines, 1):
        match = _ADDRESS_LINE.match(line)
        if match is None:
            break
        if int(match.group(1)) != number:
            raise MalformedReport(host, number, line, f"misnumbered: address line {number} expected")
        addresses.append(Address(number, match.group(2), match.group(3).decode()))
    else:
        raise MalformedReport(host, len(lines) + 1, None, "no host name line")
    rest = lines[number - 1:]
    if not rest[0].startswith(HOST_LABEL):
        reason = ("the domain name line before the host name line" if rest[0].startswith(DOMAIN_LABEL)
                  else "neither an address line nor the host name line")
        raise MalformedReport(host, number, rest[0], reason)
    if len(rest) < 2:
        raise MalformedReport(host, number + 1, None, "no domain name line")
    if not rest[1].startswith(DOMAIN_LABEL):
        raise MalformedReport(host, number + 1, rest[1], "not the domain name line")
    if len(rest) > 2:
        raise MalformedReport(host, number + 2, rest[2], "a line after the domain name line")
    return Report(addresses, rest[0][len(HOST_LABEL):], rest[1][len(DOMAIN_LABEL):], end)


class ReportTooLarge(ValueError):
    pass


# The largest report the collection takes from a host, unless a run asks
# for another (netid_max_report_size): far above any host's (a few KiB),
# and low enough that a broken or hostile host cannot fill the controller.
REPORT_LIMIT = 64 << 20


def read_bounded(path, limit):
    """The bytes of the regular file path (not followed when a symlink),
    refused with ReportTooLarge past limit bytes, never holding more."""
    fd = os.open(path, os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_NONBLOCK", 0))
    with os.fdopen(fd, "rb") as report_file:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError(f"{path} is not a regular file")
        data = report_file.read(limit + 1)
    if len(data) > limit:
        raise ReportTooLarge(f"{path} is larger than {limit} bytes")
    return data


def parse_file(path, host=None, limit=REPORT_LIMIT):
    return parse(read_bounded(path, limit), host if host is not None else path)


def _text(value: bytes) -> str:
    # surrogateescape: a byte that is not UTF-8 is written back as itself.
    return value.decode("utf-8", "surrogateescape")


def address_rows(host, report):
    for address in report.addresses:
        yield [host, str(address.number), _text(address.address), address.type,
               _text(report.host_name), _text(report.domain_name)]


ADDRESS_HEADER = ["host", "number", "address", "type", "host_name", "domain_name"]


def main(argv):
    if len(argv) < 3 or argv[1] != "check":
        sys.exit("usage: report.py check FILE...")
    try:
        for path in argv[2:]:
            parse_file(path)
    except (OSError, ValueError) as error:
        sys.exit(f"report.py: {error}")


if __name__ == "__main__":
    main(sys.argv)
