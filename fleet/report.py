#!/usr/bin/python3
"""Reads netid's reports (interfaces.txt), for scripts.

As a module:
    report = parse(data, host)   # data: the file's bytes
    report.addresses             # [Address(number, address, type)]
    report.host_name, report.domain_name, report.line_end
parse() takes LF or CR LF line ends (one kind through the whole report)
and raises MalformedReport, naming the host and the line, for anything
else than a whole report. Addresses and names stay bytes: an interface
name is whatever bytes the kernel holds, not necessarily UTF-8.

As a script:
    report.py check FILE...       parse each file; exit 1 naming the first
                                  malformed one
    report.py csv OUT HOST...     OUT/addresses.csv from OUT/HOST/interfaces.txt
    report.py finish OUT          (fleet/collect.yml) given the hosts' rows
                                  [{"host", "status", "reason"}] as JSON on
                                  stdin: each ok host's OUT/HOST/interfaces.txt.new
                                  parsed and renamed to interfaces.txt (a
                                  malformed one makes its host failed), the
                                  others' .new removed; then OUT/hosts.csv and
                                  OUT/addresses.csv. Prints the hosts that
                                  are not ok, as JSON.
The CSV files are RFC 4180 (Python's csv module); bytes that are not UTF-8
are written as they are.
"""

import csv
import json
import os
import re
import sys
from typing import List, NamedTuple

TYPES = ("IPv4", "IPv6", "Uknown")  # the report's own spelling
HOST_LABEL = b"Host name: "
DOMAIN_LABEL = b"Domain name: "
_ADDRESS_LINE = re.compile(rb"(0|[1-9][0-9]*)\. (.*) Type: (" +
                           b"|".join(t.encode() for t in TYPES) + rb")\Z", re.DOTALL)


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
        shown = "" if line is None else ": " + repr(line)[1:]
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
    return [line[:-1] if end == b"\r\n" else line for line in lines], end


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


def parse_file(path, host=None):
    with open(path, "rb") as report_file:
        return parse(report_file.read(), host if host is not None else path)


def _text(value: bytes) -> str:
    # surrogateescape: a byte that is not UTF-8 is written back as itself.
    return value.decode("utf-8", "surrogateescape")


def address_rows(host, report):
    for address in report.addresses:
        yield [host, str(address.number), _text(address.address), address.type,
               _text(report.host_name), _text(report.domain_name)]


ADDRESS_HEADER = ["host", "number", "address", "type", "host_name", "domain_name"]
HOSTS_HEADER = ["host", "status", "reason"]


def write_csv(path, header, rows):
    """Writes path whole, then renames it into place."""
    work = path + ".new"
    with open(work, "w", encoding="utf-8", errors="surrogateescape", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(header)
        writer.writerows(rows)
    os.replace(work, path)


def finish(out, hosts):
    """Keeps each ok host's new report, and writes the two tables."""
    os.makedirs(out, exist_ok=True)
    addresses = []
    for row in hosts:
        folder = os.path.join(out, row["host"])
        new = os.path.join(folder, "interfaces.txt.new")
        if row["status"] == "ok":
            try:
                report = parse_file(new, row["host"])
            except (OSError, MalformedReport) as error:
                row["status"], row["reason"] = "failed", f"{error}"
            else:
                os.replace(new, os.path.join(folder, "interfaces.txt"))
                addresses.extend(address_rows(row["host"], report))
        if row["status"] != "ok":
            if os.path.exists(new):
                os.remove(new)
            if os.path.isdir(folder) and not os.listdir(folder):
                os.rmdir(folder)
    write_csv(os.path.join(out, "hosts.csv"), HOSTS_HEADER,
              ([r["host"], r["status"], r["reason"]] for r in hosts))
    write_csv(os.path.join(out, "addresses.csv"), ADDRESS_HEADER, addresses)
    return [r for r in hosts if r["status"] != "ok"]


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    try:
        if command == "check" and len(argv) > 2:
            for path in argv[2:]:
                parse_file(path)
        elif command == "csv" and len(argv) > 3:
            rows = []
            for host in argv[3:]:
                report = parse_file(os.path.join(argv[2], host, "interfaces.txt"), host)
                rows.extend(address_rows(host, report))
            write_csv(os.path.join(argv[2], "addresses.csv"), ADDRESS_HEADER, rows)
        elif command == "finish" and len(argv) == 3:
            hosts = [{"host": str(r["host"]), "status": str(r["status"]),
                      "reason": " ".join(str(r["reason"]).split())} for r in json.load(sys.stdin)]
            json.dump(finish(argv[2], hosts), sys.stdout)
            print()
        else:
            sys.exit(__doc__.split("As a script:\n")[1].split("The CSV")[0])
    except (OSError, MalformedReport) as error:
        sys.exit(f"report.py: {error}")


if __name__ == "__main__":
    main(sys.argv)
