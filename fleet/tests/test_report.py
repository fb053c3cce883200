"""The collection's reader of reports (plugins/plugin_utils/report.py) on
real reports of the built netid (NETID_BINARY), as written on Linux and
with their line ends made CR LF (the form Windows writes), and on broken
ones; and its keeping of the reports folder (out.py): folder names from
hostile inventory names, the tables written whole or not at all, the
changes between two reports. Run by CTest (fleet/CMakeLists.txt):
    NETID_BINARY=build/qt6/netid python3 -m unittest discover -s fleet/tests
"""

import csv
import os
import socket
import subprocess
import sys
import tempfile
import unittest

# The collection's modules import each other by its name: a folder of
# collections holding it, for the time of the tests.
_collections = tempfile.mkdtemp(prefix="netid-fleet-test.")
os.makedirs(os.path.join(_collections, "ansible_collections", "netid"))
os.symlink(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
           os.path.join(_collections, "ansible_collections", "netid", "fleet"))
sys.path.insert(0, _collections)
from ansible_collections.netid.fleet.plugins.plugin_utils import out  # noqa: E402
from ansible_collections.netid.fleet.plugins.plugin_utils import report  # noqa: E402


def tearDownModule():
    # What the module made and nothing above it: os.removedirs would go on
    # to an empty TMPDIR, /tmp itself in a fresh root.
    link = os.path.join(_collections, "ansible_collections", "netid", "fleet")
    os.unlink(link)
    for folder in (os.path.dirname(link), os.path.dirname(os.path.dirname(link)), _collections):
        os.rmdir(folder)


def netid_report():
    """The report the built netid writes here, and ip's address lines."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([os.environ["NETID_BINARY"]], cwd=folder, check=True)
        with open(os.path.join(folder, "interfaces.txt"), "rb") as written:
            data = written.read()
    ip_lines = subprocess.run(["ip", "-o", "addr"], check=True, capture_output=True).stdout
    return data, ip_lines.splitlines()


def rebuilt(parsed):
    """The bytes of a report, put back together from what parse() gave."""
    lines = [b"%d. %s Type: %s" % (a.number, a.address, a.type.encode()) for a in parsed.addresses]
    lines += [report.HOST_LABEL + parsed.host_name, report.DOMAIN_LABEL + parsed.domain_name]
    return b"".join(line + parsed.line_end for line in lines)


class RealReports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data, cls.ip_lines = netid_report()

    def test_linux_report(self):
        parsed = report.parse(self.data, "this host")
        self.assertEqual(parsed.line_end, b"\n")
        # One address line per line of ip -o addr, and the kernel's host name.
        self.assertEqual(len(parsed.addresses), len(self.ip_lines))
        self.assertEqual([a.number for a in parsed.addresses], list(range(1, len(self.ip_lines) + 1)))
        self.assertEqual(parsed.host_name, socket.gethostname().encode())
        self.assertEqual(rebuilt(parsed), self.data)

    def test_crlf_report(self):
        crlf = self.data.replace(b"\n", b"\r\n")
        parsed = report.parse(crlf, "windows host")
        self.assertEqual(parsed.line_end, b"\r\n")
        self.assertEqual(parsed._replace(line_end=b"\n"), report.parse(self.data))
        self.assertEqual(rebuilt(parsed), crlf)

    def test_csv_rows(self):
        parsed = report.parse(self.data)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "addresses.csv")
            with out.Folder(out.open_out(folder)) as fd:
                out.write_csv(fd, "addresses.csv", report.ADDRESS_HEADER, report.address_rows("h,1", parsed))
            with open(path, encoding="utf-8", newline="") as table:
                rows = list(csv.reader(table))
            with open(path, "rb") as table:
                raw = table.read()
        self.assertEqual(rows[0], report.ADDRESS_HEADER)
        self.assertEqual(len(rows), len(parsed.addresses) + 1)
        self.assertTrue(raw.endswith(b"\r\n"))  # RFC 4180's line end
        for row, address in zip(rows[1:], parsed.addresses):
            self.assertEqual(row[:4], ["h,1", str(address.number), address.address.decode(), address.type])
            self.assertEqual(row[4].encode(), parsed.host_name)

    def test_csv_bytes_kept(self):
        # An interface name that is not UTF-8 reaches the table as its bytes.
        parsed = report.parse(b"1. fe80::1%lan-\xff Type: IPv6\nHost name: h\nDomain name: \n")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "addresses.csv")
            with out.Folder(out.open_out(folder)) as fd:
                out.write_csv(fd, "addresses.csv", report.ADDRESS_HEADER, report.address_rows("h", parsed))
            with open(path, "rb") as table:
                self.assertEqual(table.read().split(b"\r\n")[1], b"h,1,fe80::1%lan-\xff,IPv6,h,")


class BrokenReports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data, _ = netid_report()
        cls.lines = cls.data.split(b"\n")[:-1]
        cls.count = len(cls.lines) - 2  # the address lines
        if cls.count < 2:
            raise unittest.SkipTest("this host has fewer than two addresses to break reports with")

    def assertRefused(self, data, line_number, words):
        with self.assertRaises(report.MalformedReport) as caught:
            report.parse(data, "web-7")
        self.assertEqual(caught.exception.line_number, line_number)
        message = str(caught.exception)
        self.assertTrue(message.startswith(f"web-7: line {line_number}: "), message)
        self.assertIn(words, message)

    def joined(self, lines, end=b"\n"):
        return b"".join(line + end for line in lines)

    def test_no_domain_line(self):
        self.assertRefused(self.joined(self.lines[:-1]), self.count + 2, "no domain name line")

    def test_no_name_lines(self):
        self.assertRefused(self.joined(self.lines[:-2]), self.count + 1, "no host name line")
        self.assertRefused(b"", 1, "no host name line")

    def test_domain_before_host(self):
        swapped = self.lines[:-2] + [self.lines[-1], self.lines[-2]]
        self.assertRefused(self.joined(swapped), self.count + 1, "domain name line before")

    def test_line_that_is_neither(self):
        broken = self.lines[:1] + [b"2. 10.0.0.1 Type: IPv5"] + self.lines[1:]
        self.assertRefused(self.joined(broken), 2, "neither an address line")
        self.assertRefused(self.joined(self.lines + [b"extra"]), self.count + 3, "after the domain name")

    def test_misnumbered(self):
        skipped = [self.lines[0]] + [b"3" + line[1:] for line in self.lines[1:2]] + self.lines[2:]
        self.assertRefused(self.joined(skipped), 2, "misnumbered")
        padded = [b"0" + self.lines[0]] + self.lines[1:]
        self.assertRefused(self.joined(padded), 1, "neither an address line")

    def test_line_ends(self):
        self.assertRefused(self.data[:-1], self.count + 2, "no line end")
        mixed = self.joined(self.lines[:1], b"\r\n") + self.joined(self.lines[1:])
        self.assertRefused(mixed, 2, "LF in a CR LF report")
        mixed = self.joined(self.lines[:1]) + self.joined(self.lines[1:], b"\r\n")
        self.assertRefused(mixed, 2, "CR LF in an LF report")

    def test_control_bytes(self):
        # netid writes a name's control bytes as \xHH, kept as written; a
        # control byte as itself, which would let a name forge a line for a
        # line-based reader, is refused wherever it stands.
        shown = b"1. fe80::1%e\\x1b Type: IPv6\nHost name: pc\\x0a99. 10.6.6.6 Type: IPv4\nDomain name: \n"
        parsed = report.parse(shown)
        self.assertEqual(parsed.addresses, [report.Address(1, b"fe80::1%e\\x1b", "IPv6")])
        self.assertEqual(parsed.host_name, b"pc\\x0a99. 10.6.6.6 Type: IPv4")
        for line_number, data in ((2, b"Host name: \nDomain name: a\x00b\n"),
                                  (2, b"1. ::1 Type: IPv6\nHost name: pc\rX\nDomain name: \n"),
                                  (1, b"1. fe80::1%e\x1b[2J Type: IPv6\nHost name: \nDomain name: \n"),
                                  (2, b"Host name: \r\nDomain name: \x7f\r\n")):
            with self.subTest(data=data):
                self.assertRefused(data, line_number, "a control byte")

    def test_odd_but_whole(self):
        # Empty names, an empty address of neither family, a scope that is
        # not UTF-8 and holds " Type: ": all the format allows.
        data = (b"1.  Type: Uknown\n2. fe80::1%a Type: b\xff Type: IPv6\n"
                b"Host name: \nDomain name: \n")
        parsed = report.parse(data)
        self.assertEqual(parsed.addresses, [report.Address(1, b"", "Uknown"),
                                            report.Address(2, b"fe80::1%a Type: b\xff", "IPv6")])
        self.assertEqual((parsed.host_name, parsed.domain_name), (b"", b""))
        self.assertEqual(report.parse(b"Host name: h\nDomain name: d\n").addresses, [])


class ReportsFolder(unittest.TestCase):
    def test_folder_names(self):
        names = ["web-1", "../../etc/evil", "/etc/passwd", "..", ".", ".hidden", "a/b", "a\0b",
                 "%2E%2E", "x" * 300, "h\u00f6st", "name, with spaces", "", "-rf", "~root"]
        with tempfile.TemporaryDirectory() as folder, out.Folder(out.open_out(folder)) as top:
            made = {}
            for name in names:
                folder_name = out.folder_name(name)
                self.assertNotIn("/", folder_name, name)
                self.assertNotIn("\0", folder_name, name)
                self.assertFalse(folder_name.startswith("."), name)
                self.assertLessEqual(len(folder_name.encode()), 255, name)
                made.setdefault(folder_name, name)
                self.assertEqual(made[folder_name], name, f"{name!r} and {made[folder_name]!r} share a folder")
                # Made for real: a folder directly in OUT.
                os.close(out.open_folder(top, folder_name, folder_name))
                path = os.path.join(folder, folder_name)
                self.assertEqual(os.path.dirname(os.path.realpath(path)), os.path.realpath(folder), name)

    def test_report_too_large(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "interfaces.txt")
            with open(path, "wb") as big:
                big.write(b"1. " + b"x" * 5000 + b" Type: IPv9\nHost name: h\nDomain name: d\n")
            with self.assertRaises(report.ReportTooLarge):
                report.parse_file(path, "h", 4096)
            with self.assertRaises(report.MalformedReport) as caught:
                report.parse_file(path, "h", 8192)
            self.assertLess(len(str(caught.exception)), 300)  # the line is shown cut
            os.symlink(path, path + ".link")
            with self.assertRaises(OSError):
                report.read_bounded(path + ".link", 8192)

    def test_table_whole_or_not_at_all(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "hosts.csv"))  # cannot be renamed over
            with out.Folder(out.open_out(folder)) as fd:
                with self.assertRaises(OSError):
                    out.write_csv(fd, "hosts.csv", ["host"], [["a"]])
                self.assertEqual(sorted(os.listdir(folder)), ["hosts.csv"])
                out.write_csv(fd, "addresses.csv", ["host"], [["a"]])
            self.assertEqual(sorted(os.listdir(folder)), ["addresses.csv", "hosts.csv"])

    def test_changes(self):
        before = report.parse(b"1. 10.0.0.1 Type: IPv4\n2. fe80::1%eth0 Type: IPv6\n"
                              b"Host name: a\nDomain name: d\n")
        cases = [
            (b"1. 10.0.0.1 Type: IPv4\n2. fe80::1%eth0 Type: IPv6\nHost name: a\nDomain name: d\n", []),
            (b"1. fe80::1%eth0 Type: IPv6\n2. 10.0.0.1 Type: IPv4\nHost name: a\nDomain name: d\n", []),
            (b"1. 10.0.0.2 Type: IPv4\n2. fe80::1%eth0 Type: IPv6\nHost name: b\nDomain name: e\n",
             [["t", "address removed", "10.0.0.1", ""], ["t", "address added", "", "10.0.0.2"],
              ["t", "host name changed", "a", "b"], ["t", "domain name changed", "d", "e"]]),
        ]
        for data, expected in cases:
            self.assertEqual(out.changes(before, report.parse(data), "t"), expected, data)
        self.assertEqual(out.changes(None, before, "t"), [])


if __name__ == "__main__":
    unittest.main()
