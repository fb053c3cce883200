"""The reports folder's page at the size of a large fleet, in headless
Chromium (page_chromium.py): an OUT of HOSTS hosts of ADDRESSES addresses
each (page_fixture.many), made by the collection's own code; the time to
write it, the page's size, the time from navigation to the table built
(the page's performance mark "netid-table") and to the frame after it
("netid-table-painted"), a
filter keystroke's time to the next frame, and "Show all"'s.

    /usr/bin/python3 fleet/tests/page_bench.py [HOSTS [ADDRESSES]]
    /usr/bin/python3 fleet/tests/page_bench.py --screenshot PNG

--screenshot takes the picture doc/fleet.md shows: the test's fleet
(page_fixture.py) after its second run, one host opened.
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_fixture as fixture  # noqa: E402
from page_chromium import Chromium, file_url  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

LOADS = 5

# Times a keystroke in the filter box: the input event's handler, then
# the style, layout and paint of the frame after it.
KEYSTROKE = """
var done = arguments[arguments.length - 1];
var box = document.getElementById("filter");
box.value = arguments[0];
var start = performance.now();
box.dispatchEvent(new Event("input"));
requestAnimationFrame(function () {
  setTimeout(function () { done(performance.now() - start); }, 0);
});
"""
SHOW_ALL = """
var done = arguments[arguments.length - 1];
var start = performance.now();
document.getElementById("show-all").click();
requestAnimationFrame(function () {
  setTimeout(function () { done(performance.now() - start); }, 0);
});
"""
LOADED = """
var done = arguments[arguments.length - 1];
(function wait() {
  var built = performance.getEntriesByName("netid-table")[0];
  var painted = performance.getEntriesByName("netid-table-painted")[0];
  if (built && painted) done([built.startTime, painted.startTime]);
  else setTimeout(wait, 10);
})();
"""


def bench(count, per_host):
    folder = tempfile.mkdtemp(prefix="netid-page-bench.")
    try:
        started = time.monotonic()
        errors = fixture.run(folder, "run-1", fixture.many(count, per_host))
        written = time.monotonic() - started
        if errors:
            sys.exit(f"page_bench.py: {errors}")
        page = os.path.join(folder, "index.html")
        print(f"{count} hosts x {per_host} addresses: index.html {os.path.getsize(page)} bytes, "
              f"written with the tables in {written:.1f} s")
        built, painted, keys, show_all = [], [], [], []
        with Chromium() as browser:
            driver = browser.driver
            driver.set_script_timeout(120)
            for _ in range(LOADS):
                driver.get(file_url(page))
                mark, paint = driver.execute_async_script(LOADED)
                built.append(mark)
                painted.append(paint)
                typed = ""
                for c in "10.2.3":
                    typed += c
                    keys.append(driver.execute_async_script(KEYSTROKE, typed))
                for term in ("host-0999", "2001:db8:5", "10.0.0.0/16", "fleet.example 10.4.", ""):
                    keys.append(driver.execute_async_script(KEYSTROKE, term))
                show_all.append(driver.execute_async_script(SHOW_ALL))
                rows = driver.execute_script("return document.querySelectorAll('#hosts > tbody > tr').length")
                if rows != count:
                    sys.exit(f"page_bench.py: Show all made {rows} rows, not {count}")
        print(f"table built, from navigation: median {statistics.median(built):.0f} ms, max {max(built):.0f} ms "
              f"({LOADS} loads)")
        print(f"table painted (the frame after), from navigation: median {statistics.median(painted):.0f} ms, max {max(painted):.0f} ms")
        print(f"a filter keystroke to the next frame: median {statistics.median(keys):.0f} ms, "
              f"max {max(keys):.0f} ms ({len(keys)} keystrokes)")
        print(f"Show all, to the next frame: median {statistics.median(show_all):.0f} ms, max {max(show_all):.0f} ms")
    finally:
        shutil.rmtree(folder)


def screenshot(png):
    folder = tempfile.mkdtemp(prefix="netid-page-shot.")
    try:
        first = fixture.first_run()
        for name, hosts in (("run-1", first), ("run-2", fixture.second_run(first))):
            errors = fixture.run(folder, name, hosts)
            if errors:
                sys.exit(f"page_bench.py: {errors}")
        with Chromium(1200, 1500) as browser:
            driver = browser.driver
            driver.get(file_url(os.path.join(folder, "index.html")))
            for button in driver.find_elements(By.CSS_SELECTOR, "#hosts button.open"):
                if button.text == "web-1":
                    button.click()
            driver.execute_script("document.activeElement.blur(); window.scrollTo(0, 0)")
            driver.save_screenshot(png)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    try:
        if sys.argv[1:2] == ["--screenshot"]:
            screenshot(sys.argv[2])
        else:
            bench(int(sys.argv[1]) if len(sys.argv) > 1 else 10000, int(sys.argv[2]) if len(sys.argv) > 2 else 10)
    finally:
        fixture.forget_collections()
