"""Debian's Chromium, headless, driven by its chromedriver through Debian's
python3-selenium, for the page's tests and its speed: a fresh profile a
session, nothing fetched in the background (no component updates, no
sync, no first-run), the sandbox off only where it cannot run (as root).
"""

import codecs
import os
import re
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


class Chromium:
    def __init__(self, width=1280, height=900):
        self.profile = tempfile.mkdtemp(prefix="netid-chromium.")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                         f"--user-data-dir={self.profile}", f"--window-size={width},{height}"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        # The console, to see that the page's policy refused nothing.
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        try:
            self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        except BaseException:
            shutil.rmtree(self.profile)
            raise

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def file_url(path):
    return "file://" + os.path.abspath(path)


# The page's one form for what does not show as itself: a byte that is
# not UTF-8 as \xHH, a control or reordering character as U+HHHH.
codecs.register_error("netid-page-test", lambda e: (
    "".join("\\x%02X" % b for b in e.object[e.start:e.end]), e.end))
_UNSEEN = re.compile("[\u0000-\u001f\u007f-\u009f\u200e\u200f\u2028-\u202e\u2066-\u2069\ufeff]")


def display(data):
    """A report's bytes, a table's text (surrogateescape) or a name as the
    page shows it."""
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    text = data.decode("utf-8", "netid-page-test")
    return _UNSEEN.sub(lambda m: "U+%04X" % ord(m.group()), text)


# The page's rows as the browser shows them.
ROWS = """
return Array.from(document.querySelectorAll("#hosts > tbody > tr:not(.detail)")).map(function (row) {
  return {
    host: row.cells[0].textContent,
    status: row.cells[1].querySelector(".badge").textContent,
    hostName: row.cells[2].textContent,
    domain: row.cells[3].textContent,
    addresses: Array.from(row.cells[4].querySelectorAll("li")).map(function (li) {
      return Array.from(li.childNodes).filter(function (n) {
        return !(n.classList && n.classList.contains("family"));
      }).map(function (n) { return n.textContent; }).join("");
    }),
  };
});
"""
