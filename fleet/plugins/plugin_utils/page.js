// The page of the reports folder (page.py writes it): builds the summary,
// the table of hosts, each host's report and history, and the fleet-wide
// lists from the JSON in #fleet-data. Every text of a host or an inventory
// goes into the page through textContent (shown()), never as markup.
"use strict";

(function () {
  var data = JSON.parse(document.getElementById("fleet-data").textContent);
  var hosts = data.hosts;
  var STATUS_ORDER = { failed: 0, unreachable: 1, ok: 2 };

  function el(name, className, text) {
    var node = document.createElement(name);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // Bytes that are not UTF-8 arrive as U+DC80..U+DCFF (Python's
  // surrogateescape) and are shown as \xHH in a box; characters that
  // would not show or would reorder the line (controls, line and
  // paragraph separators, bidirectional overrides, the BOM) as U+HHHH in
  // a box: a name cannot pass for another one.
  var SPECIAL = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u2028-\u202e\u2066-\u2069\ufeff\udc80-\udcff]/;
  function hex(code, width) {
    var text = code.toString(16).toUpperCase();
    while (text.length < width) text = "0" + text;
    return text;
  }
  function shown(node, text) {
    if (!SPECIAL.test(text)) {
      node.textContent = text;
      return node;
    }
    var run = "";
    for (var i = 0; i < text.length; i++) {
      var c = text.charAt(i);
      if (!SPECIAL.test(c)) {
        run += c;
        continue;
      }
      if (run) node.appendChild(document.createTextNode(run));
      run = "";
      var code = text.charCodeAt(i);
      var box;
      if (code >= 0xdc80 && code <= 0xdcff) {
        box = el("span", "byte", "\\x" + hex(code - 0xdc00, 2));
        box.title = "a byte that is not UTF-8";
      } else {
        box = el("span", "byte", "U+" + hex(code, 4));
        box.title = "a character that does not show";
      }
      node.appendChild(box);
    }
    if (run) node.appendChild(document.createTextNode(run));
    return node;
  }

  // Addresses as [family, KEY], KEY the address as a fixed number of hex
  // digits (8 for IPv4, 32 for IPv6), so that comparing two keys of one
  // family compares the addresses: for ranges and for sorting.
  function parseIPv4(text) {
    var parts = text.split(".");
    if (parts.length !== 4) return null;
    var value = 0;
    for (var i = 0; i < 4; i++) {
      if (!/^[0-9]{1,3}$/.test(parts[i]) || Number(parts[i]) > 255) return null;
      value = value * 256 + Number(parts[i]);
    }
    return value;
  }
  function parseIPv6(text) {
    text = text.split("%")[0];
    if (!/^[0-9a-fA-F:.]+$/.test(text) || text.indexOf(":") < 0) return null;
    var halves = text.split("::");
    if (halves.length > 2) return null;
    function groups(part) {
      if (part === "") return [];
      var list = part.split(":");
      var last = list[list.length - 1];
      if (last.indexOf(".") >= 0) {
        var v4 = parseIPv4(last);
        if (v4 === null) return null;
        list.splice(list.length - 1, 1, Math.floor(v4 / 65536).toString(16), (v4 % 65536).toString(16));
      }
      for (var i = 0; i < list.length; i++) if (!/^[0-9a-fA-F]{1,4}$/.test(list[i])) return null;
      return list;
    }
    var head = groups(halves[0]);
    var tail = halves.length === 2 ? groups(halves[1]) : [];
    if (head === null || tail === null) return null;
    var missing = 8 - head.length - tail.length;
    if ((halves.length === 2 && missing < 1) || (halves.length === 1 && missing !== 0)) return null;
    var all = head.concat(new Array(missing).fill("0"), tail);
    return all
      .map(function (group) {
        return group.toLowerCase().padStart(4, "0");
      })
      .join("");
  }
  function parseAddress(text) {
    var v4 = parseIPv4(text);
    if (v4 !== null) return [4, v4.toString(16).padStart(8, "0")];
    var v6 = parseIPv6(text);
    return v6 === null ? null : [6, v6];
  }

  // A filter term that names addresses: "A/LENGTH" or "A-B", as
  // {family, low, high} (keys); null for any other term.
  function parseRange(term) {
    var slash = term.split("/");
    if (slash.length === 2 && /^[0-9]{1,3}$/.test(slash[1])) {
      var base = parseAddress(slash[0]);
      var length = Number(slash[1]);
      if (base === null) return null;
      var digits = base[1].length;
      if (length > digits * 4) return null;
      var size = 1n << BigInt(digits * 4 - length);
      var low = (BigInt("0x" + base[1]) / size) * size;
      return {
        family: base[0],
        low: low.toString(16).padStart(digits, "0"),
        high: (low + size - 1n).toString(16).padStart(digits, "0"),
      };
    }
    var dash = term.split("-");
    if (dash.length === 2) {
      var from = parseAddress(dash[0]);
      var to = parseAddress(dash[1]);
      if (from === null || to === null || from[0] !== to[0]) return null;
      return { family: from[0], low: from[1] < to[1] ? from[1] : to[1], high: from[1] < to[1] ? to[1] : from[1] };
    }
    return null;
  }

  function addressesOf(host) {
    return host.report ? host.report.addresses : [];
  }

  // What a filter term is matched with, per host: its names and addresses
  // in lower case, and the addresses as numbers, made when first needed.
  function prepare(host) {
    var names = [host.host];
    if (host.report) names.push(host.report.hostName, host.report.domainName);
    host.names = names.join("\n").toLowerCase();
    host.addressTexts = addressesOf(host).map(function (a) {
      return a[0].toLowerCase();
    });
  }
  function numbers(host) {
    if (!host.addressNumbers) {
      host.addressNumbers = addressesOf(host)
        .map(function (a) {
          return parseAddress(a[0]);
        })
        .filter(function (n) {
          return n !== null;
        });
    }
    return host.addressNumbers;
  }
  function compileTerm(term) {
    var range = parseRange(term);
    if (range) {
      return function (host) {
        return numbers(host).some(function (n) {
          return n[0] === range.family && n[1] >= range.low && n[1] <= range.high;
        });
      };
    }
    // A term that could begin an address (10.1., fe80:) matches the
    // addresses it begins, not those it is found inside of.
    var addressPrefix = /^[0-9.]*\.[0-9.]*$|^[0-9a-f]*:[0-9a-f:.]*$/.test(term);
    return function (host) {
      if (host.names.indexOf(term) >= 0) return true;
      return host.addressTexts.some(function (a) {
        return addressPrefix ? a.lastIndexOf(term, 0) === 0 : a.indexOf(term) >= 0;
      });
    };
  }

  // The table: a row per host, and a row of details under it once opened.
  var table = document.getElementById("hosts");
  var body = table.tBodies[0];
  // Every host, in the order of the sort; those the filter lets through;
  // how many of those are in the table. Only that many rows are made and
  // laid out: a browser takes seconds to lay out a table of 10,000 hosts.
  var records = [];
  var matches = [];
  var PAGE = 200;
  var showing = PAGE;

  function familyLabel(address) {
    var kind = address[2];
    if (kind === "link-local") {
      var scope = address[0].split("%")[1];
      return address[1] + " link-local" + (scope !== undefined ? ", scope " : "");
    }
    return address[1] + (kind ? " " + kind : "");
  }
  function addressItem(address) {
    var item = el("li");
    shown(item, address[0] || "(empty)");
    var family = el("span", "family", familyLabel(address));
    if (address[2] === "link-local" && address[0].indexOf("%") >= 0) {
      shown(family.appendChild(el("span", "scope")), address[0].split("%")[1]);
    }
    item.appendChild(family);
    return item;
  }

  function makeRow(record) {
    var host = record.host;
    var index = record.index;
    var row = el("tr", "status-" + host.status);
    row.id = "host-" + index;
    var name = el("th");
    name.scope = "row";
    var open = el("button", "open");
    open.type = "button";
    open.setAttribute("aria-expanded", "false");
    open.setAttribute("aria-controls", "detail-" + index);
    shown(open, host.host || "(empty)");
    name.appendChild(open);
    row.appendChild(name);

    var status = el("td", "status");
    status.appendChild(el("span", "badge", host.status));
    if (host.reason) shown(status.appendChild(el("span", "reason")), host.reason);
    row.appendChild(status);
    row.appendChild(shown(el("td"), host.report ? host.report.hostName : ""));
    row.appendChild(shown(el("td"), host.report ? host.report.domainName : ""));
    var cell = el("td");
    var list = addressesOf(host);
    if (list.length) {
      var ul = el("ul", "addresses");
      list.forEach(function (a) {
        ul.appendChild(addressItem(a));
      });
      cell.appendChild(ul);
    }
    row.appendChild(cell);
    row.appendChild(el("td", "time", host.collected || "never"));
    open.addEventListener("click", function () {
      toggle(record);
    });
    record.row = row;
    record.open = open;
  }

  // The report as netid wrote it (the parser took it whole, line by
  // line), each line shown and ended.
  function reportBlock(host) {
    var lines = addressesOf(host).map(function (a, i) {
      return i + 1 + ". " + a[0] + " Type: " + a[1];
    });
    lines.push("Host name: " + host.report.hostName, "Domain name: " + host.report.domainName);
    var block = el("pre", "report");
    lines.forEach(function (line) {
      shown(block.appendChild(el("span")), line);
      block.appendChild(document.createTextNode("\n"));
    });
    return block;
  }

  function makeDetail(record) {
    var host = record.host;
    var row = el("tr", "detail");
    row.id = "detail-" + record.index;
    var cell = el("td");
    cell.colSpan = 6;
    var facts = el("dl", "facts");
    function fact(term, value) {
      facts.appendChild(el("dt", "", term));
      facts.appendChild(shown(el("dd"), value));
    }
    fact("Inventory name", host.host);
    fact("Folder", host.folder);
    fact("Last run", host.time ? host.time + (host.lastRun ? " (the last run)" : "") : "none");
    fact("Status", host.status + (host.reason ? ": " + host.reason : ""));
    cell.appendChild(facts);
    var heading = "Report (" + host.folder + "/interfaces.txt";
    if (host.report && host.report.crlf) heading += ", CR LF line ends";
    cell.appendChild(shown(el("h3"), heading + ")"));
    if (host.report) {
      cell.appendChild(reportBlock(host));
    } else {
      cell.appendChild(shown(el("p"), host.unread ? "Kept, but cannot be read: " + host.unread : "None kept."));
    }
    cell.appendChild(el("h3", "", "History"));
    if (host.changes.length) {
      var history = el("table", "history");
      history.appendChild(el("caption", "", "What each report of " + host.host + " changed"));
      var head = history.createTHead().insertRow();
      ["Time", "Change", "Before", "After"].forEach(function (title) {
        var th = el("th", "", title);
        th.scope = "col";
        head.appendChild(th);
      });
      var rowsBody = history.createTBody();
      host.changes
        .slice()
        .reverse()
        .forEach(function (change) {
          var tr = rowsBody.insertRow();
          change.forEach(function (part) {
            tr.appendChild(shown(el("td"), part));
          });
        });
      cell.appendChild(history);
    } else {
      cell.appendChild(el("p", "", "No change noted."));
    }
    row.appendChild(cell);
    return row;
  }

  function toggle(record, opening) {
    record.opened = opening === undefined ? !record.opened : opening;
    record.open.setAttribute("aria-expanded", record.opened ? "true" : "false");
    if (!record.opened) {
      if (record.detail && record.detail.parentNode) record.detail.parentNode.removeChild(record.detail);
      return;
    }
    if (!record.detail) record.detail = makeDetail(record);
    if (record.row.parentNode) record.row.parentNode.insertBefore(record.detail, record.row.nextSibling);
  }

  // Sorting: by a column's key, then by inventory name.
  var KEYS = {
    host: function (h) {
      return h.host;
    },
    status: function (h) {
      return STATUS_ORDER.hasOwnProperty(h.status) ? STATUS_ORDER[h.status] : -1;
    },
    hostName: function (h) {
      return h.report ? h.report.hostName.toLowerCase() : "";
    },
    domain: function (h) {
      return h.report ? h.report.domainName.toLowerCase() : "";
    },
    // By the first address that is neither loopback nor link-local.
    addresses: function (h) {
      var plain = addressesOf(h).filter(function (a) {
        return a[2] === "";
      });
      var first = plain.length ? parseAddress(plain[0][0]) : null;
      return first ? first[0] + first[1].padStart(32, "0") : "9";
    },
    collected: function (h) {
      return h.collected;
    },
  };
  var sortKey = "status";
  var ascending = true;
  function compare(a, b) {
    return a < b ? -1 : a > b ? 1 : 0;
  }
  function sortRecords() {
    var key = KEYS[sortKey];
    records.forEach(function (record) {
      record.key = key(record.host);
    });
    records.sort(function (a, b) {
      var order = compare(a.key, b.key);
      return (ascending ? order : -order) || compare(a.host.host, b.host.host);
    });
    var headers = table.tHead.rows[0].cells;
    for (var i = 0; i < headers.length; i++) {
      var th = headers[i];
      if (th.getAttribute("data-key") === sortKey) {
        th.setAttribute("aria-sort", ascending ? "ascending" : "descending");
      } else {
        th.removeAttribute("aria-sort");
      }
    }
  }

  var filterBox = document.getElementById("filter");
  var statusBox = document.getElementById("status-filter");
  var count = document.getElementById("shown");
  var more = document.getElementById("more");
  var showMore = document.getElementById("show-more");
  var showAll = document.getElementById("show-all");

  // The first rows of those the filter lets through, into the table.
  function render() {
    var fragment = document.createDocumentFragment();
    var end = Math.min(showing, matches.length);
    for (var i = 0; i < end; i++) {
      var record = matches[i];
      if (!record.row) makeRow(record);
      fragment.appendChild(record.row);
      if (record.opened) fragment.appendChild(record.detail);
    }
    body.textContent = "";
    body.appendChild(fragment);
    var total = records.length;
    var said = matches.length === total ? "all " + total + " hosts match" : matches.length + " of " + total + " hosts match";
    count.textContent = end < matches.length ? said + ", the first " + end + " shown" : said;
    more.hidden = end >= matches.length;
    showMore.textContent = "Show " + Math.min(PAGE, matches.length - end) + " more";
    showAll.textContent = "Show all " + matches.length;
  }

  function applyFilter() {
    var terms = filterBox.value.toLowerCase().split(/\s+/).filter(Boolean).map(compileTerm);
    var status = statusBox.value;
    matches = records.filter(function (record) {
      var host = record.host;
      return (
        (!status || host.status === status) &&
        terms.every(function (term) {
          return term(host);
        })
      );
    });
    showing = PAGE;
    render();
  }

  // A host's row, opened and in view, whatever the filter was.
  function reveal(record) {
    var at = matches.indexOf(record);
    if (at < 0) {
      filterBox.value = "";
      statusBox.value = "";
      applyFilter();
      at = matches.indexOf(record);
    }
    if (at >= showing) {
      showing = Math.ceil((at + 1) / PAGE) * PAGE;
      render();
    }
    toggle(record, true);
    record.row.scrollIntoView();
    record.open.focus();
  }

  function summary() {
    var counts = { ok: 0, failed: 0, unreachable: 0 };
    var changed = 0;
    hosts.forEach(function (h) {
      if (counts.hasOwnProperty(h.status)) counts[h.status]++;
      if (h.changedLastRun) changed++;
    });
    var list = document.getElementById("summary");
    function item(term, value, className) {
      var dd = el("dd", className || "", String(value));
      list.appendChild(el("dt", "", term));
      list.appendChild(dd);
    }
    item("Hosts", hosts.length);
    item("ok", counts.ok, "status-ok");
    item("failed", counts.failed, "status-failed");
    item("unreachable", counts.unreachable, "status-unreachable");
    item("Changed by the last run", changed);
    item("The last run", data.runTime ? data.runTime + " UTC" : "none");
    item("This page written", data.written + " UTC");
  }

  function hostLink(record) {
    var link = el("a");
    link.href = "#host-" + record.index;
    shown(link, record.host.host || "(empty)");
    link.addEventListener("click", function (event) {
      event.preventDefault();
      reveal(record);
    });
    return link;
  }

  function fleetWide(byName) {
    var shared = document.getElementById("shared");
    var sharedBody = shared.tBodies[0];
    data.shared.forEach(function (entry) {
      var tr = sharedBody.insertRow();
      var th = shown(el("th"), entry[0]);
      th.scope = "row";
      tr.appendChild(th);
      tr.appendChild(el("td", "", entry[1]));
      var cell = el("td");
      entry[2].forEach(function (name, i) {
        if (i) cell.appendChild(document.createTextNode(", "));
        cell.appendChild(hostLink(byName[name]));
      });
      tr.appendChild(cell);
    });
    document.getElementById("shared-none").hidden = data.shared.length > 0;
    shared.hidden = data.shared.length === 0;

    var changedList = document.getElementById("changed");
    var any = false;
    records.forEach(function (record) {
      var host = record.host;
      if (!host.lastRun) return;
      var changes = host.changes.filter(function (c) {
        return c[0] === host.time && c[1].lastIndexOf("address", 0) === 0;
      });
      if (!changes.length) return;
      any = true;
      var item = el("li");
      item.appendChild(hostLink(record));
      var what = el("ul");
      changes.forEach(function (c) {
        what.appendChild(shown(el("li"), c[1] + " " + (c[3] || c[2])));
      });
      item.appendChild(what);
      changedList.appendChild(item);
    });
    document.getElementById("changed-none").hidden = any;
  }

  summary();
  var byName = {};
  hosts.forEach(function (host, index) {
    prepare(host);
    var record = { host: host, index: index, row: null, open: null, detail: null, opened: false };
    records.push(record);
    byName[host.host] = record;
  });
  sortRecords();
  applyFilter();
  fleetWide(byName);

  var headers = table.tHead.rows[0].cells;
  for (var i = 0; i < headers.length; i++) {
    (function (th) {
      var button = th.querySelector("button");
      button.addEventListener("click", function () {
        var key = th.getAttribute("data-key");
        ascending = key === sortKey ? !ascending : true;
        sortKey = key;
        sortRecords();
        applyFilter();
      });
    })(headers[i]);
  }
  filterBox.addEventListener("input", applyFilter);
  showMore.addEventListener("click", function () {
    showing += PAGE;
    render();
  });
  showAll.addEventListener("click", function () {
    showing = matches.length;
    render();
  });
  // A printed page holds every host the filter lets through.
  window.addEventListener("beforeprint", function () {
    if (showing < matches.length) {
      showing = matches.length;
      render();
    }
  });
  statusBox.addEventListener("change", applyFilter);
  filterBox.addEventListener("keydown", function (event) {
    if (event.key === "Escape") {
      filterBox.value = "";
      applyFilter();
    }
  });
  // "/" goes to the filter box, as in many a list on the web.
  document.addEventListener("keydown", function (event) {
    var target = event.target;
    if (event.key === "/" && target !== filterBox && !/^(INPUT|SELECT|TEXTAREA)$/.test(target.tagName)) {
      event.preventDefault();
      filterBox.focus();
    }
  });
  // The addresses as keys, for a range typed later, a slice at a time
  // while the page is idle: the first range then need not wait for them.
  (function keyAddresses(from) {
    var end = Math.min(from + 500, records.length);
    for (var i = from; i < end; i++) numbers(records[i].host);
    if (end < records.length) setTimeout(keyAddresses, 0, end);
  })(0);
  // For the tests and the measure of the page's speed (page_bench.py).
  performance.mark("netid-table");
  requestAnimationFrame(function () {
    setTimeout(function () {
      performance.mark("netid-table-painted");
    }, 0);
  });
  document.body.setAttribute("data-ready", "true");
})();
