"""A reports folder OUT made the way the collection makes one (out.keep,
out.tables, page.write), over runs, with no host and no root: for the
page's tests in a browser (page_browser.py) and its speed (page_bench.py).

Each host's report is written here from its own parts, so a test holds
what the page must show independently of what page.py made of it.
"""

import os
import sys
import tempfile

# The collection's modules import each other by its name: a folder of
# collections holding it, for the time of the process.
_collections = tempfile.mkdtemp(prefix="netid-fleet-page.")
os.makedirs(os.path.join(_collections, "ansible_collections", "netid"))
os.symlink(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
           os.path.join(_collections, "ansible_collections", "netid", "fleet"))
sys.path.insert(0, _collections)
from ansible_collections.netid.fleet.plugins.plugin_utils import out  # noqa: E402
from ansible_collections.netid.fleet.plugins.plugin_utils import page  # noqa: E402


def forget_collections():
    link = os.path.join(_collections, "ansible_collections", "netid", "fleet")
    os.unlink(link)
    for folder in (os.path.dirname(link), os.path.dirname(os.path.dirname(link)), _collections):
        os.rmdir(folder)


def report(addresses, host_name, domain_name, end=b"\n"):
    """A report as netid writes it: addresses are (bytes, family)."""
    lines = [b"%d. %s Type: %s" % (i, a, t.encode()) for i, (a, t) in enumerate(addresses, 1)]
    lines += [b"Host name: " + host_name, b"Domain name: " + domain_name]
    return b"".join(line + end for line in lines)


# Inventory names and host names that are markup: each would set
# window.netidRan, or the title, if the page ever let it run.
HOSTILE = [
    '</script><script>window.netidRan = "script end"; document.title = "ran"</script>',
    '<img src=x onerror="window.netidRan = \'onerror\'">',
    '" autofocus onfocus="window.netidRan = \'attribute end\'" x="',
    "<!--<script>window.netidRan = 'comment'</script>",
    "line\u2028separator",
]


def first_run():
    """{inventory name: (status, reason, report bytes or None)}."""
    loop = [(b"127.0.0.1", "IPv4"), (b"::1", "IPv6")]
    hosts = {
        "web-1": ("ok", "", report(loop + [(b"10.1.2.3", "IPv4"), (b"fe80::1%eth0", "IPv6"),
                                           (b"2001:db8::1", "IPv6")], b"web-1", b"example.org")),
        "web-2": ("ok", "", report(loop + [(b"10.1.2.4", "IPv4"), (b"192.0.2.10", "IPv4"),
                                           (b"fe80::1%eth0", "IPv6")], b"web-2", b"example.org")),
        "db": ("ok", "", report(loop + [(b"10.2.0.5", "IPv4"), (b"192.0.2.10", "IPv4"),
                                        (b"fe80::2%lan-\xff", "IPv6"), (b"", "Uknown")],
                                b"db", b"")),
        "windows": ("ok", "", report([(b"10.3.0.1", "IPv4")], b"WIN-1", b"corp.example", b"\r\n")),
        "down": ("unreachable", "Connection refused", None),
        "broken": ("ok", "", report([(b"10.4.0.1", "IPv4")], b"broken", b"example.org")),
    }
    for i, name in enumerate(HOSTILE):
        hosts[name] = ("ok", "", report([(b"10.9.0.%d" % (i + 1), "IPv4")],
                                        name.encode() if i < 3 else b"<b onmouseover=x>bold</b>",
                                        b"<svg onload=\"window.netidRan='svg'\">"))
    return hosts


def second_run(hosts):
    """The first run's hosts after web-1 lost 10.1.2.3 and gained
    10.1.9.9, db was renamed and broken failed (its report stays)."""
    hosts = dict(hosts)
    loop = [(b"127.0.0.1", "IPv4"), (b"::1", "IPv6")]
    hosts["web-1"] = ("ok", "", report(loop + [(b"10.1.9.9", "IPv4"), (b"fe80::1%eth0", "IPv6"),
                                               (b"2001:db8::1", "IPv6")], b"web-1", b"example.org"))
    status, reason, data = hosts["db"]
    hosts["db"] = (status, reason, data.replace(b"Host name: db", b"Host name: db-renamed"))
    hosts["broken"] = ("failed", "netid: cannot read the network interfaces", None)
    return hosts


def run(folder, name, hosts, only=None):
    """One run of the collection over hosts (or only those named), then
    the tables task's writing. Returns the page's errors and the tables'."""
    for host, (status, reason, data) in hosts.items():
        if only is None or host in only:
            out.keep(folder, host, name, status, reason, data)
    every, errors = out.tables(folder)
    return errors + page.write(folder, every, name)


def many(count, per_host):
    """count hosts of per_host addresses each (IPv4 and IPv6, one
    link-local), every tenth failed, as a first run."""
    hosts = {}
    for i in range(count):
        addresses = [(b"127.0.0.1", "IPv4"), (b"fe80::%x%%eth0" % (i + 1), "IPv6")]
        for k in range(per_host - 2):
            if k % 2:
                addresses.append((b"2001:db8:%x::%x" % (i, k), "IPv6"))
            else:
                addresses.append((b"10.%d.%d.%d" % (k, i // 256, i % 256), "IPv4"))
        name = "host-%05d" % i
        data = report(addresses, name.encode(), b"fleet.example")
        hosts[name] = ("failed", "netid: cannot read the network interfaces", None) if i % 10 == 9 \
            else ("ok", "", data)
    return hosts
