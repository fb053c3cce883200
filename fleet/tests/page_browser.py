"""The reports folder's page (OUT/index.html) in a real browser: Debian's
Chromium, headless, driven by python3-selenium (page_chromium.py), on an
OUT made by the collection's own code over three runs (page_fixture.py):
the first; a second after web-1's addresses and db's host name changed
and broken failed; a third limited to web-2. What the page must show is
taken from the reports the fixture wrote, not from the page's data.

    /usr/bin/python3 fleet/tests/page_browser.py
Run by CTest (fleet-page) and by make test-fleet.
"""

import ipaddress
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_fixture as fixture  # noqa: E402
from page_chromium import ROWS, Chromium, display, file_url  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

TITLE = "netid: the fleet's reports"

def report_parts(data):
    """(addresses, host name, domain name) of a report, read here."""
    lines = data.replace(b"\r\n", b"\n").split(b"\n")[:-1]
    addresses = [line.split(b". ", 1)[1].rsplit(b" Type: ", 1)[0] for line in lines[:-2]]
    return addresses, lines[-2][len(b"Host name: "):], lines[-1][len(b"Domain name: "):]


class Page(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="netid-page-test.")
        cls.out = os.path.join(cls.folder, "out")
        os.mkdir(cls.out)
        first = fixture.first_run()
        second = fixture.second_run(first)
        cls.pages = []
        for name, hosts, only in (("run-1", first, None), ("run-2", second, None), ("run-3", second, {"web-2"})):
            errors = fixture.run(cls.out, name, hosts, only)
            if errors:
                raise AssertionError(f"{name}: {errors}")
            kept = os.path.join(cls.folder, name + ".html")
            shutil.copy(os.path.join(cls.out, "index.html"), kept)
            cls.pages.append(kept)
        # Each host's last good report: the second run's, or the first's
        # for a host that failed in the second.
        cls.reports = {h: second[h][2] or first[h][2] for h in first}
        cls.statuses = {h: second[h][0] for h in first}
        cls.browser = Chromium()
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder)

    def open(self, run):
        self.driver.get(file_url(self.pages[run - 1]))
        self.assertEqual(self.driver.execute_script("return document.body.getAttribute('data-ready')"), "true",
                         "the page's script did not run to its end")

    def rows(self):
        return self.driver.execute_script(ROWS)

    def shown_hosts(self):
        return {row["host"] for row in self.rows()}

    def filter(self, text):
        box = self.driver.find_element(By.ID, "filter")
        box.send_keys(Keys.ESCAPE)
        box.send_keys(text)

    def host_button(self, name):
        for button in self.driver.find_elements(By.CSS_SELECTOR, "#hosts button.open"):
            if button.text == display(name):
                return button
        self.fail(f"no row for {name}")

    def test_every_host_and_address(self):
        for run in (1, 2, 3):
            with self.subTest(run=run):
                self.open(run)
                rows = {row["host"]: row for row in self.rows()}
                self.assertEqual(set(rows), {display(h) for h in self.reports})
                if run < 3:
                    continue
                for host, data in self.reports.items():
                    row = rows[display(host)]
                    self.assertEqual(row["status"], self.statuses[host], host)
                    if data is None:
                        self.assertEqual(row["addresses"], [], host)
                        continue
                    addresses, host_name, domain = report_parts(data)
                    self.assertEqual(row["addresses"], [display(a) or "(empty)" for a in addresses], host)
                    self.assertEqual((row["hostName"], row["domain"]), (display(host_name), display(domain)), host)

    def test_failed_and_unreachable_first(self):
        self.open(3)
        statuses = [row["status"] for row in self.rows()]
        problems = [s for s in statuses if s != "ok"]
        self.assertEqual(statuses[:len(problems)], problems)
        self.assertEqual(sorted(problems), ["failed", "unreachable"])

    def test_markup_stays_text(self):
        for run in (1, 3):
            with self.subTest(run=run):
                self.open(run)
                for host in fixture.HOSTILE:
                    button = self.host_button(host)
                    button.send_keys(Keys.ENTER)
                    button.send_keys(Keys.TAB)
                state = self.driver.execute_script("""return {
                    ran: window.netidRan === undefined ? null : String(window.netidRan),
                    title: document.title,
                    scripts: document.scripts.length,
                    made: document.querySelectorAll("img, svg, b, script[src], iframe, object").length}""")
                self.assertEqual(state, {"ran": None, "title": TITLE, "scripts": 2, "made": 0})
                cells = [row["hostName"] for row in self.rows()] + [row["domain"] for row in self.rows()]
                self.assertIn("<b onmouseover=x>bold</b>", cells)
                self.assertIn("<svg onload=\"window.netidRan='svg'\">", cells)
                # What the policy refused, the console says: nothing may
                # be, the page's own style and script included.
                said = [entry["message"] for entry in self.driver.get_log("browser")
                        if entry["level"] in ("SEVERE", "WARNING")]
                self.assertEqual(said, [])

    def test_data_cannot_end_its_element(self):
        with open(self.pages[2], "rb") as page:
            html = page.read()
        self.assertEqual(html.lower().count(b"</script"), 2)
        self.assertNotIn(b"<!--", html)
        self.assertNotIn("\u2028".encode(), html)

    def test_filter(self):
        self.open(3)
        wanted = {
            "192.0.2.10": {"web-2", "db"},
            "10.1.9.9": {"web-1"},
            "10.1.2.3": set(),
            "10.1.": {"web-1", "web-2"},
            "0.1.": set(),
            "10.9.0.0/30": {display(h) for h in fixture.HOSTILE[:3]},
            "10.9.0.2-10.9.0.3": {display(h) for h in fixture.HOSTILE[1:3]},
            "2001:db8::/32": {"web-1"},
            "fe80::1": {"web-1", "web-2"},
            "lan-": {"db"},
            "DB-RENAMED": {"db"},
            "corp.example": {"windows"},
            "example.org web-": {"web-1", "web-2"},
        }
        for text, hosts in wanted.items():
            with self.subTest(text=text):
                self.filter(text)
                self.assertEqual(self.shown_hosts(), hosts)
        self.filter("")
        self.assertEqual(len(self.shown_hosts()), len(self.reports))
        status = self.driver.find_element(By.ID, "status-filter")
        status.send_keys("unreachable")
        self.assertEqual(self.shown_hosts(), {"down"})

    def test_reports_and_history(self):
        self.open(3)
        for host in ("db", "windows", "web-1"):
            self.host_button(host).send_keys(Keys.ENTER)
        details = self.driver.execute_script("""
            var found = {};
            document.querySelectorAll("#hosts tr.detail").forEach(function (row) {
              var host = row.previousSibling.cells[0].textContent;
              found[host] = {report: row.querySelector("pre").textContent,
                heading: row.querySelectorAll("h3")[0].textContent,
                history: Array.from(row.querySelectorAll(".history tbody tr")).map(function (tr) {
                  return Array.from(tr.cells).slice(1).map(function (c) { return c.textContent; });
                })};
            });
            return found;""")
        for host in ("db", "windows", "web-1"):
            lines = self.reports[host].replace(b"\r\n", b"\n").split(b"\n")
            self.assertEqual(details[host]["report"], "\n".join(display(line) for line in lines), host)
        self.assertIn("CR LF", details["windows"]["heading"])
        self.assertEqual(sorted(details["web-1"]["history"]),
                         [["address added", "", "10.1.9.9"], ["address removed", "10.1.2.3", ""]])
        self.assertEqual(details["db"]["history"], [["host name changed", "db", "db-renamed"]])
        self.assertEqual(details["windows"]["history"], [])

    def fleet_wide(self):
        return self.driver.execute_script("""return {
            shared: Array.from(document.querySelectorAll("#shared tbody tr")).map(function (tr) {
              return Array.from(tr.cells).map(function (c) { return c.textContent; });
            }),
            changed: Array.from(document.querySelectorAll("#changed > li > a")).map(function (a) {
              return a.textContent; }),
            summary: Array.from(document.querySelectorAll("#summary dd")).map(function (dd) {
              return dd.textContent; })}""")

    def test_fleet_wide(self):
        shared = [["192.0.2.10", "IPv4", "db, web-2"]]
        # hosts, ok, failed, unreachable, changed by the last run.
        counts = {1: ["11", "10", "0", "1", "0"], 2: ["11", "9", "1", "1", "2"], 3: ["11", "9", "1", "1", "0"]}
        changed = {1: [], 2: ["web-1"], 3: []}
        for run in (1, 2, 3):
            with self.subTest(run=run):
                self.open(run)
                wide = self.fleet_wide()
                self.assertEqual(wide["shared"], shared)
                self.assertEqual(wide["changed"], changed[run])
                self.assertEqual(wide["summary"][:5], counts[run])

    def test_keyboard_sorting(self):
        self.open(3)
        header = self.driver.find_element(By.CSS_SELECTOR, "th[data-key='host']")
        header.find_element(By.TAG_NAME, "button").send_keys(Keys.ENTER)
        names = [row["host"] for row in self.rows()]
        self.assertEqual(header.get_attribute("aria-sort"), "ascending")
        self.assertEqual(names, sorted(names))
        header.find_element(By.TAG_NAME, "button").send_keys(Keys.ENTER)
        self.assertEqual(header.get_attribute("aria-sort"), "descending")
        self.assertEqual([row["host"] for row in self.rows()], sorted(names, reverse=True))
        others = self.driver.find_elements(By.CSS_SELECTOR, "th[aria-sort]")
        self.assertEqual(len(others), 1)
        # By address: each host's first that is neither loopback nor
        # link-local, IPv4 before IPv6, hosts with none last.
        self.driver.find_element(By.CSS_SELECTOR, "th[data-key='addresses'] button").send_keys(Keys.ENTER)

        def first_plain(row):
            for text in row["addresses"]:
                try:
                    address = ipaddress.ip_address(text.split("%")[0])
                except ValueError:
                    continue
                if not address.is_loopback and not address.is_link_local:
                    return (address.version, int(address))
            return (9, 0)
        keys = [first_plain(row) for row in self.rows()]
        self.assertEqual(keys, sorted(keys))
        self.assertNotEqual(keys[0], keys[-1])

    def test_shared_address_link_opens_its_host(self):
        self.open(3)
        self.filter("windows")
        link = self.driver.find_element(By.CSS_SELECTOR, "#shared tbody a")
        link.send_keys(Keys.ENTER)
        focused = self.driver.switch_to.active_element
        self.assertEqual(focused.text, link.text)
        self.assertEqual(focused.get_attribute("aria-expanded"), "true")


class LargePage(unittest.TestCase):
    """A fleet larger than the table's first rows: the rest a button away,
    and every host within the filter's reach."""

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="netid-page-test.")
        errors = fixture.run(cls.out, "run-1", fixture.many(1200, 4))
        if errors:
            raise AssertionError(errors)
        cls.browser = Chromium()
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.out)

    def count(self):
        return self.driver.execute_script("return document.querySelectorAll('#hosts > tbody > tr').length")

    def test_show_more(self):
        self.driver.get(file_url(os.path.join(self.out, "index.html")))
        self.assertEqual(self.count(), 200)
        said = self.driver.find_element(By.ID, "shown").text
        self.assertEqual(said, "all 1200 hosts match, the first 200 shown")
        self.driver.find_element(By.ID, "show-more").send_keys(Keys.ENTER)
        self.assertEqual(self.count(), 400)
        self.driver.find_element(By.ID, "show-all").send_keys(Keys.ENTER)
        self.assertEqual(self.count(), 1200)
        self.assertFalse(self.driver.find_element(By.ID, "more").is_displayed())
        box = self.driver.find_element(By.ID, "filter")
        box.send_keys("host-01198")
        self.assertEqual(self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#hosts tbody th')).map(function (th) {"
            " return th.textContent; })"), ["host-01198"])


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        fixture.forget_collections()
