"""OUT/index.html: the reports folder as one page an administrator opens
in a browser, from file:// with no server, written by the tables task
after the tables, of OUT as a whole, whole or not at all (out.write_whole).

The page is self-contained: page.css and page.js (beside this file) are
inlined, and its Content-Security-Policy allows those two by their
SHA-256 and nothing else, so the page makes no request of any kind. The
fleet's data is one JSON document in a <script type="application/json">
element, which no browser runs; the script reads it and builds every
element with textContent, so no name a host or an inventory gave is
ever parsed as markup. The JSON escapes <, > and & (and, being ASCII,
U+2028 and U+2029), so nothing in it can end its element or open a
comment.

Text the reports hold as bytes (addresses, names) travels as Python's
surrogateescape decoding: a byte that is not UTF-8 becomes U+DC80 to
U+DCFF, which JSON carries as \\udcXX and the page shows as \\xXX in a
box of its own (page.js, shown()), never mistaken for the same four
characters typed in a name.
"""

import base64
import hashlib
import ipaddress
import json
import os

from ansible_collections.netid.fleet.plugins.plugin_utils import out as reports
from ansible_collections.netid.fleet.plugins.plugin_utils import report as report_reader

PAGE = "index.html"
_HERE = os.path.dirname(os.path.abspath(__file__))


def _text(value):
    return value.decode("utf-8", "surrogateescape")


def address_kind(text, family):
    """"loopback", "link-local" or "" for an address as a report writes
    it (a link-local IPv6 address with "%" and its scope)."""
    if family not in ("IPv4", "IPv6"):
        return ""
    try:
        address = ipaddress.ip_address(text.split("%", 1)[0])
    except ValueError:
        return ""
    if address.is_loopback:
        return "loopback"
    if address.is_link_local:
        return "link-local"
    return ""


def _host(out_fd, state, run, limit):
    """One host's entry: its state, and its kept report parsed (None where
    OUT keeps none, or it cannot be read: the reason says why)."""
    entry = {
        "host": str(state.get("host", "")),
        "folder": str(state.get("folder", "")),
        "status": str(state.get("status", "")),
        "reason": str(state.get("reason", "")),
        "collected": str(state.get("collected", "")),
        "time": str(state.get("time", "")),
        "lastRun": state.get("run") == run,
        "changes": [[str(part) for part in change[:4]] for change in state.get("changes", [])
                    if isinstance(change, list) and len(change) >= 4],
        "report": None,
        "unread": "",
    }
    entry["changedLastRun"] = entry["lastRun"] and any(c[0] == entry["time"] for c in entry["changes"])
    try:
        with reports.Folder(reports.open_folder(out_fd, entry["folder"], entry["folder"], make=False)) as folder:
            data = reports.read_bounded(folder, reports.REPORT, limit)
        kept = report_reader.parse(data, entry["host"])
    except FileNotFoundError:
        return entry
    except (OSError, ValueError) as error:
        entry["unread"] = str(error)
        return entry
    addresses = []
    for address in kept.addresses:
        text = _text(address.address)
        addresses.append([text, address.type, address_kind(text, address.type)])
    entry["report"] = {"addresses": addresses, "hostName": _text(kept.host_name),
                       "domainName": _text(kept.domain_name), "crlf": kept.line_end == b"\r\n"}
    return entry


def shared_addresses(hosts):
    """[address, family, [hosts]] for each address more than one host's
    kept report holds, loopback, link-local and empty ones aside."""
    carriers = {}
    for entry in hosts:
        if entry["report"] is None:
            continue
        for text, family, kind in entry["report"]["addresses"]:
            if text and not kind:
                carriers.setdefault((text, family), set()).add(entry["host"])
    return [[text, family, sorted(names)] for (text, family), names in sorted(carriers.items())
            if len(names) > 1]


def data(out_fd, every, run, limit=report_reader.REPORT_LIMIT):
    """The page's data: every host of OUT, open as out_fd (every:
    out.tables()'s states), the addresses hosts share, and when."""
    hosts = [_host(out_fd, state, run, limit) for state in every]
    times = [h["time"] for h in hosts if h["lastRun"] and h["time"]]
    return {
        "written": reports.now(),
        "run": run,
        "runTime": max(times) if times else "",
        "hosts": hosts,
        "shared": shared_addresses(hosts),
    }


def embed(value):
    """value as JSON that can stand inside a script element: ASCII, with
    <, > and & escaped, so that neither "</script" nor "<!--" can occur."""
    text = json.dumps(value, ensure_ascii=True, sort_keys=True, separators=(",", ":"))
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


# What the script fills in; the fleet's texts are never written here.
_SKELETON = """<header><h1>netid: the fleet's reports</h1></header>
<main>
<section aria-labelledby="summary-title"><h2 id="summary-title">Summary</h2>
<dl id="summary"></dl></section>
<section aria-labelledby="hosts-title"><h2 id="hosts-title">Hosts</h2>
<noscript><p>This page builds its tables with JavaScript; without it, read
hosts.csv, addresses.csv and changes.csv beside it.</p></noscript>
<form id="filters" role="search">
<label for="filter">Filter</label>
<input id="filter" type="search" autocomplete="off" spellcheck="false" aria-describedby="filter-help">
<label for="status-filter">Status</label>
<select id="status-filter"><option value="">any</option><option>failed</option>
<option>unreachable</option><option>ok</option></select>
<output id="shown" for="filter status-filter" aria-live="polite"></output>
<p id="filter-help">Words a host must all match: part of its inventory name, host name or
domain, part of an address, the start of one (<kbd>10.1.</kbd>, <kbd>fe80:</kbd>), a prefix
(<kbd>10.1.0.0/16</kbd>) or a range (<kbd>10.1.2.3-10.1.2.40</kbd>). <kbd>/</kbd> goes here,
<kbd>Esc</kbd> clears it. A host's name opens its report and history. A byte that is not
UTF-8 is shown as <span class="byte">\\xHH</span>, a character that does not show as
<span class="byte">U+HHHH</span>.</p>
</form>
<table id="hosts">
<caption>Every host the reports folder holds, failed and unreachable first;
a column's heading sorts by it.</caption>
<thead><tr>
<th scope="col" data-key="host"><button type="button">Host</button></th>
<th scope="col" data-key="status"><button type="button">Status</button></th>
<th scope="col" data-key="hostName"><button type="button">Host name</button></th>
<th scope="col" data-key="domain"><button type="button">Domain</button></th>
<th scope="col" data-key="addresses"><button type="button">Addresses</button></th>
<th scope="col" data-key="collected"><button type="button">Last good collection</button></th>
</tr></thead>
<tbody></tbody>
</table>
<p id="more" hidden><button type="button" id="show-more"></button>
<button type="button" id="show-all"></button></p></section>
<section aria-labelledby="shared-title"><h2 id="shared-title">Addresses more than one host carries</h2>
<p id="shared-none">None (loopback and link-local addresses aside).</p>
<table id="shared"><caption>Addresses in the kept reports of more than one host,
loopback and link-local ones aside</caption>
<thead><tr><th scope="col">Address</th><th scope="col">Family</th><th scope="col">Hosts</th></tr></thead>
<tbody></tbody></table></section>
<section aria-labelledby="changed-title"><h2 id="changed-title">Hosts whose addresses changed in the last run</h2>
<p id="changed-none">None.</p>
<ul id="changed"></ul></section>
</main>
"""


def _asset(name):
    with open(os.path.join(_HERE, name), encoding="utf-8") as asset:
        return asset.read()


def _digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii") + "'"


def render(page_data):
    """The page, as bytes."""
    style, script = _asset("page.css"), _asset("page.js")
    policy = ("default-src 'none'; script-src " + _digest(script) + "; style-src " + _digest(style) +
              "; img-src 'none'; connect-src 'none'; base-uri 'none'; form-action 'none'")
    return ("<!DOCTYPE html>\n"
            '<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            '<meta http-equiv="Content-Security-Policy" content="' + policy + '">\n'
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            "<title>netid: the fleet's reports</title>\n"
            "<style>" + style + "</style>\n</head>\n<body>\n" + _SKELETON +
            '<script id="fleet-data" type="application/json">' + embed(page_data) + "</script>\n"
            "<script>" + script + "</script>\n</body>\n</html>\n").encode("ascii")


def write(out, every, run, limit=report_reader.REPORT_LIMIT):
    """Writes OUT/index.html whole, or not at all. Returns the errors."""
    try:
        with reports.Folder(reports.open_out(out, make=False)) as out_fd:
            reports.write_whole(out_fd, PAGE, render(data(out_fd, every, run, limit)))
    except OSError as error:
        return [f"could not write {os.path.join(out, PAGE)}: {error}"]
    return []
