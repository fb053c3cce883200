"""page.py: the page's data from OUT (what a host's row, its report and
history, the shared addresses and the last run's changes come from), its
embedding in the page, its policy, and its writing whole or not at all."""

import base64
import hashlib
import json
import os
import re

import pytest

from ansible_collections.netid.fleet.plugins.plugin_utils import out as reports
from ansible_collections.netid.fleet.plugins.plugin_utils import page


def report(*addresses, host=b"h", domain=b"example.org", end=b"\n"):
    lines = [b"%d. %s Type: %s" % (i, a, t) for i, (a, t) in enumerate(addresses, 1)]
    return b"".join(line + end for line in lines + [b"Host name: " + host, b"Domain name: " + domain])


def run(out, name, hosts):
    for host, (status, data) in hosts.items():
        reports.keep(out, host, name, status, "" if status == "ok" else "why", data)
    every, errors = reports.tables(out)
    assert errors + page.write(out, every, name) == []
    return data_of(out, every, name)


def data_of(out, every, name):
    with reports.Folder(reports.open_out(out, make=False)) as out_fd:
        return page.data(out_fd, every, name)


def by_host(data):
    return {h["host"]: h for h in data["hosts"]}


@pytest.mark.parametrize("text, family, kind", [
    ("10.0.0.1", "IPv4", ""),
    ("127.0.0.1", "IPv4", "loopback"),
    ("127.1.2.3", "IPv4", "loopback"),
    ("169.254.7.8", "IPv4", "link-local"),
    ("::1", "IPv6", "loopback"),
    ("FE80::1%eth0", "IPv6", "link-local"),
    ("fe80::1%lan-\udcff", "IPv6", "link-local"),
    ("2001:DB8::1", "IPv6", ""),
    ("", "Uknown", ""),
    ("not an address", "IPv4", ""),
    ("127.0.0.1", "Uknown", ""),
])
def test_address_kind(text, family, kind):
    assert page.address_kind(text, family) == kind


def test_shared_addresses(out):
    ipv4, ipv6 = b"IPv4", b"IPv6"
    data = run(out, "run-1", {
        "a": ("ok", report((b"192.0.2.1", ipv4), (b"192.0.2.1", ipv4), (b"127.0.0.1", ipv4),
                           (b"fe80::1%eth0", ipv6), (b"", b"Uknown"), (b"2001:db8::1", ipv6))),
        "b": ("ok", report((b"192.0.2.1", ipv4), (b"127.0.0.1", ipv4), (b"fe80::1%eth0", ipv6),
                           (b"", b"Uknown"), (b"2001:db8::2", ipv6))),
        "c": ("ok", report((b"2001:db8::1", ipv6), (b"192.0.2.3", ipv4))),
        # A host with no report kept shares nothing.
        "d": ("failed", None),
    })
    assert data["shared"] == [["192.0.2.1", "IPv4", ["a", "b"]], ["2001:db8::1", "IPv6", ["a", "c"]]]


def test_hosts_and_their_history(out):
    first = report((b"10.0.0.1", b"IPv4"), (b"fe80::1%lan-\xff", b"IPv6"), host=b"a")
    run(out, "run-1", {"a": ("ok", first), "b": ("ok", report((b"10.0.0.2", b"IPv4"), host=b"b")),
                       "c": ("ok", report(host=b"c", end=b"\r\n"))})
    second = report((b"10.0.0.9", b"IPv4"), (b"fe80::1%lan-\xff", b"IPv6"), host=b"a2")
    run(out, "run-2", {"a": ("ok", second), "b": ("failed", None), "c": ("ok", report(host=b"c", end=b"\r\n"))})
    # A third run, --limit c: a and b keep their last run's changes.
    hosts = by_host(run(out, "run-3", {"c": ("ok", report(host=b"c", end=b"\r\n"))}))
    a, b, c = hosts["a"], hosts["b"], hosts["c"]
    assert a["report"] == {"addresses": [["10.0.0.9", "IPv4", ""], ["fe80::1%lan-\udcff", "IPv6", "link-local"]],
                           "hostName": "a2", "domainName": "example.org", "crlf": False}
    assert sorted(change[1:] for change in a["changes"]) == [
        ["address added", "", "10.0.0.9"], ["address removed", "10.0.0.1", ""], ["host name changed", "a", "a2"]]
    assert {change[0] for change in a["changes"]} == {a["time"]}
    # b failed: its status now, its last good report and collection still.
    assert (b["status"], b["reason"], b["report"]["addresses"]) == ("failed", "why", [["10.0.0.2", "IPv4", ""]])
    assert b["collected"] < b["time"] or b["collected"] == b["time"] != ""
    assert c["report"]["crlf"] is True and c["report"]["addresses"] == []
    assert [h["lastRun"] for h in (a, b, c)] == [False, False, True]
    assert [h["changedLastRun"] for h in (a, b, c)] == [False, False, False]


def test_changed_by_the_last_run(out):
    run(out, "run-1", {"a": ("ok", report((b"10.0.0.1", b"IPv4"))), "b": ("ok", report((b"10.0.0.2", b"IPv4")))})
    hosts = by_host(run(out, "run-2", {"a": ("ok", report((b"10.0.0.3", b"IPv4"))),
                                       "b": ("ok", report((b"10.0.0.2", b"IPv4")))}))
    assert (hosts["a"]["changedLastRun"], hosts["b"]["changedLastRun"]) == (True, False)


def test_unreadable_report(out):
    run(out, "run-1", {"a": ("ok", report((b"10.0.0.1", b"IPv4")))})
    with open(os.path.join(out, "a", "interfaces.txt"), "ab") as kept:
        kept.write(b"garbage")
    every, _ = reports.tables(out)
    a = by_host(data_of(out, every, "run-1"))["a"]
    assert a["report"] is None
    assert "the last line has no line end" in a["unread"]


@pytest.mark.parametrize("text", [
    "</script><script>x()</script>", "</SCRIPT >", "<!--", "<![CDATA[", "\u2028\u2029", "a&amp;b", "\udcff",
])
def test_embed(text):
    embedded = page.embed({"host": text})
    assert re.fullmatch(r"[\x20-\x7e]*", embedded)
    assert "<" not in embedded and ">" not in embedded and "&" not in embedded
    assert json.loads(embedded) == {"host": text}


def test_render(out):
    run(out, "run-1", {"</script><img src=x onerror=alert(1)>": ("ok", report(host=b"<!--"))})
    with open(os.path.join(out, "index.html"), "rb") as written:
        html = written.read().decode("ascii")
    policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]*)">', html).group(1)
    # The page's one style and one script are the only ones the policy
    # allows, by their digests; nothing may be loaded.
    directives = dict(d.strip().split(" ", 1) for d in policy.split(";"))
    for tag in ("style", "script"):
        inline = re.findall(r"<%s>(.*?)</%s>" % (tag, tag), html, re.S)
        assert len(inline) == 1
        digest = base64.b64encode(hashlib.sha256(inline[0].encode()).digest()).decode()
        assert directives[f"{tag}-src"] == f"'sha256-{digest}'"
    assert directives["default-src"] == "'none'"
    data = re.search(r'<script id="fleet-data" type="application/json">(.*?)</script>', html, re.S).group(1)
    assert json.loads(data)["hosts"][0]["host"] == "</script><img src=x onerror=alert(1)>"
    assert html.count("</script>") == 2 and "<!--" not in html
    # Nothing outside the data names anything to load.
    assert not re.search(r"""\b(src|href)\s*=\s*["'](?!#)|url\(|@import""", html.replace(data, ""))


def test_write_whole_or_not_at_all(out):
    run(out, "run-1", {"a": ("ok", report())})
    before = sorted(os.listdir(out))
    os.unlink(os.path.join(out, "index.html"))
    # A folder where the page goes: it cannot be renamed over it.
    os.mkdir(os.path.join(out, "index.html"))
    every, _ = reports.tables(out)
    errors = page.write(out, every, "run-1")
    assert len(errors) == 1 and errors[0].startswith(f"could not write {os.path.join(out, 'index.html')}: ")
    assert sorted(os.listdir(out)) == before
    assert os.listdir(os.path.join(out, "index.html")) == []
