#!/usr/bin/python3
"""Checks the collection's reports folder against what the test expects.

    check_tables.py OUT EXPECTATIONS EXPECTED [CHANGES]

EXPECTATIONS has a line per inventory host: HOST TAB KEY TAB STATUS TAB
TEXT, where TEXT is what the reason must contain (empty: the reason must
be empty). EXPECTED/KEY, where it exists, is the report OUT must keep for
the host (an ok host's is from the host's own view); where it does not,
OUT must keep none. The rows of OUT/addresses.csv must be those reports'
address lines, split here on their own. CHANGES, when given, holds the
rows (HOST TAB CHANGE TAB BEFORE TAB AFTER) changes.csv must hold, no
more and no fewer. Every host's folder must be one name in OUT, not
hidden. Prints every difference and exits 1 when there is one.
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


def main(out, expectations, expected, changes=None):
    problems = []
    with open(expectations, encoding="utf-8") as lines:
        wanted = sorted(line.rstrip("\n").split("\t") for line in lines)
    hosts = read_csv(os.path.join(out, "hosts.csv"))
    if hosts[:1] != [["host", "folder", "status", "reason", "collected"]]:
        problems.append(f"hosts.csv: header {hosts[:1]}")
    if [row[0] for row in hosts[1:]] != [w[0] for w in wanted]:
        problems.append(f"hosts.csv: hosts {[row[0] for row in hosts[1:]]}, "
                        f"not {[w[0] for w in wanted]}")
    folders = set()
    rows = [["host", "number", "address", "type", "host_name", "domain_name"]]
    for row, (host, key, status, text) in zip(hosts[1:], wanted):
        if len(row) != 5 or row[2] != status or (text not in row[3] if text else row[3] != ""):
            problems.append(f"hosts.csv: {row}, expected status {status} and a reason holding {text!r}")
            continue
        folder = row[1]
        if (not folder or "/" in folder or "\0" in folder or folder.startswith(".")
                or folder in folders):
            problems.append(f"hosts.csv: {host}'s folder {folder!r} is not a name of its own in OUT")
            continue
        folders.add(folder)
        if status == "ok" and not row[4]:
            problems.append(f"hosts.csv: the ok host {host} has no time of collection")
        kept = os.path.join(out, folder, "interfaces.txt")
        report = os.path.join(expected, key)
        if os.path.exists(report):
            with open(report, "rb") as expected_report:
                data = expected_report.read()
            rows.extend(expected_rows(host, data))
            if not os.path.isfile(kept) or open(kept, "rb").read() != data:
                problems.append(f"{host}: OUT/{folder}/interfaces.txt is not the report expected")
        elif os.path.lexists(kept):
            problems.append(f"{host}: OUT/{folder}/interfaces.txt kept, where no report should be")
    addresses = read_csv(os.path.join(out, "addresses.csv"))
    if addresses != rows:
        problems.append("addresses.csv is not the expected reports' lines:")
        problems.extend(f"  got      {got}\n  expected {exp}"
                        for got, exp in zip(addresses, rows) if got != exp)
        if len(addresses) != len(rows):
            problems.append(f"  {len(addresses)} rows, {len(rows)} expected")
    if changes is not None:
        with open(changes, encoding="utf-8") as lines:
            wanted_changes = sorted(line.rstrip("\n").split("\t") for line in lines)
        table = read_csv(os.path.join(out, "changes.csv"))
        if table[:1] != [["time", "host", "change", "before", "after"]]:
            problems.append(f"changes.csv: header {table[:1]}")
        got = sorted(row[1:] for row in table[1:])
        if got != wanted_changes:
            problems.append(f"changes.csv holds {got}, not {wanted_changes}")
    for problem in problems:
        print(f"check_tables.py: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
