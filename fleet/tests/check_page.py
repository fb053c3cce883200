"""Checks the page of a reports folder (OUT/index.html) in headless
Chromium against OUT's tables, which check_tables.py has held to the
hosts' own view: every host of hosts.csv a row with its status, every
address of addresses.csv in its host's row, in order; each host found by
filtering for its first address that is neither loopback nor link-local;
the addresses more than one host holds, as the tables give them; each
row of changes.csv in its host's history; no script of a name's run and
nothing refused by the page's policy.

    /usr/bin/python3 check_page.py OUT
Prints every difference and exits 1 when there is one.
"""

import csv
import ipaddress
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_chromium import ROWS, Chromium, display, file_url  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

HISTORY = """
var found = [];
document.querySelectorAll("#hosts tr.detail").forEach(function (row) {
  var host = row.previousSibling.cells[0].textContent;
  row.querySelectorAll(".history tbody tr").forEach(function (tr) {
    found.push([host].concat(Array.from(tr.cells).map(function (c) { return c.textContent; })));
  });
});
return found;
"""


def read_csv(out, name):
    with open(os.path.join(out, name), encoding="utf-8", errors="surrogateescape", newline="") as table:
        return list(csv.DictReader(table))


def plain(address):
    """Neither loopback nor link-local nor empty."""
    try:
        parsed = ipaddress.ip_address(address.split("%", 1)[0])
    except ValueError:
        return False
    return not parsed.is_loopback and not parsed.is_link_local


def main(out):
    hosts = read_csv(out, "hosts.csv")
    addresses = read_csv(out, "addresses.csv")
    changes = read_csv(out, "changes.csv")
    by_host = {}
    for row in addresses:
        by_host.setdefault(row["host"], []).append(row["address"])
    carriers = {}
    for row in addresses:
        if plain(row["address"]):
            carriers.setdefault((row["address"], row["type"]), set()).add(row["host"])
    shared = sorted([display(a), t, ", ".join(sorted(display(h) for h in names))]
                    for (a, t), names in carriers.items() if len(names) > 1)
    problems = []
    with Chromium() as browser:
        driver = browser.driver
        driver.get(file_url(os.path.join(out, "index.html")))
        if driver.execute_script("return document.body.getAttribute('data-ready')") != "true":
            print("check_page.py: the page's script did not run to its end", file=sys.stderr)
            return 1
        if driver.find_element(By.ID, "show-all").is_displayed():
            driver.find_element(By.ID, "show-all").click()
        rows = {row["host"]: row for row in driver.execute_script(ROWS)}
        if sorted(rows) != sorted(display(h["host"]) for h in hosts):
            problems.append(f"the page's hosts {sorted(rows)}, not hosts.csv's")
        for host in hosts:
            row = rows.get(display(host["host"]))
            if row is None:
                continue
            if row["status"] != host["status"]:
                problems.append(f"{host['host']}: status {row['status']}, not {host['status']}")
            wanted = [display(a) or "(empty)" for a in by_host.get(host["host"], [])]
            if row["addresses"] != wanted:
                problems.append(f"{host['host']}: addresses {row['addresses']}, not {wanted}")
        got_shared = driver.execute_script("""return Array.from(document.querySelectorAll("#shared tbody tr"))
            .map(function (tr) { return Array.from(tr.cells).map(function (c) { return c.textContent; }); });""")
        if sorted(got_shared) != shared:
            problems.append(f"addresses of more than one host: {got_shared}, not {shared}")
        for button in driver.find_elements(By.CSS_SELECTOR, "#hosts button.open"):
            button.send_keys(Keys.ENTER)
        history = sorted(driver.execute_script(HISTORY))
        wanted = sorted([display(c["host"]), c["time"], c["change"], display(c["before"]), display(c["after"])]
                        for c in changes)
        if history != wanted:
            problems.append(f"the hosts' histories {history}, not changes.csv's {wanted}")
        box = driver.find_element(By.ID, "filter")
        for host in hosts:
            first = next((a for a in by_host.get(host["host"], []) if plain(a)), None)
            if first is None:
                continue
            box.send_keys(Keys.ESCAPE)
            box.send_keys(first)
            found = {row["host"] for row in driver.execute_script(ROWS)}
            if display(host["host"]) not in found:
                problems.append(f"{host['host']}: not found by filtering for {first}")
        state = driver.execute_script("return [window.netidRan === undefined, document.title]")
        if state != [True, "netid: the fleet's reports"]:
            problems.append(f"a script of a name's ran: {state}")
        said = [e["message"] for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        if said:
            problems.append(f"the console: {said}")
    for problem in problems:
        print(f"check_page.py: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
