#!/usr/bin/python3
"""Checks the collection's tables against what the test expects.

    check_tables.py OUT EXPECTATIONS EXPECTED

EXPECTATIONS has a line per inventory host, in the inventory's order:
HOST TAB STATUS TAB TEXT, where TEXT is what the reason must contain
(empty: the reason must be empty). EXPECTED/HOST is the report the test
expects of each ok host, from the host's own view; the rows of
OUT/addresses.csv must be its address lines, split here on their own.
Prints every difference and exits 1 when there is one.
"""

import csv
import os
import sys


def read_csv(path):
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as table:
        return list(csv.reader(table))


def expected_rows(host, report):
    lines = report.split(b"\n")
    assert lines[-1] == b"", f"{host}: the expected report does not end with LF"
    *address_lines, host_line, domain_line, _ = lines
    names = [host_line.split(b": ", 1)[1], domain_line.split(b": ", 1)[1]]
    for line in address_lines:
        number, rest = line.split(b". ", 1)
        address, _, family = rest.rpartition(b" Type: ")
        yield [host] + [part.decode("utf-8", "surrogateescape")
                        for part in [number, address, family] + names]


def main(out, expectations, expected):
    problems = []
    with open(expectations, encoding="utf-8") as lines:
        wanted = [line.rstrip("\n").split("\t") for line in lines]
    hosts = read_csv(os.path.join(out, "hosts.csv"))
    if hosts[:1] != [["host", "status", "reason"]]:
        problems.append(f"hosts.csv: header {hosts[:1]}")
    if [row[0] for row in hosts[1:]] != [w[0] for w in wanted]:
        problems.append(f"hosts.csv: hosts {[row[0] for row in hosts[1:]]}, "
                        f"not {[w[0] for w in wanted]}")
    for row, (host, status, text) in zip(hosts[1:], wanted):
        if len(row) != 3 or row[1] != status or (text not in row[2] if text else row[2] != ""):
            problems.append(f"hosts.csv: {row}, expected status {status} "
                            f"and a reason holding {text!r}")
    rows = [["host", "number", "address", "type", "host_name", "domain_name"]]
    for host, status, _ in wanted:
        if status == "ok":
            with open(os.path.join(expected, host), "rb") as report:
                rows.extend(expected_rows(host, report.read()))
    addresses = read_csv(os.path.join(out, "addresses.csv"))
    if addresses != rows:
        problems.append("addresses.csv is not the expected reports' lines:")
        problems.extend(f"  got      {got}\n  expected {exp}"
                        for got, exp in zip(addresses, rows) if got != exp)
        if len(addresses) != len(rows):
            problems.append(f"  {len(addresses)} rows, {len(rows)} expected")
    for problem in problems:
        print(f"check_tables.py: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
