"""fleet/report.py on real reports of the built netid (NETID_BINARY), as
written on Linux and with their line ends made CR LF (the form Windows
writes), and on broken ones. Run by CTest (fleet/CMakeLists.txt):
    NETID_BINARY=build/qt6/netid python3 -m unittest discover -s fleet/tests
"""

import csv
import os
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import report  # noqa: E402  (fleet/report.py)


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
            report.write_csv(path, report.ADDRESS_HEADER, report.address_rows("h,1", parsed))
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
            report.write_csv(path, report.ADDRESS_HEADER, report.address_rows("h", parsed))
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


if __name__ == "__main__":
    unittest.main()
