"""SPDX names for the licences of Debian's machine-readable copyright files
(DEP-5, python3-debian), by Debian's node-spdx-license-ids list.

  spdx.py COPYRIGHT PREFIX... [--without PREFIX...]
      the licences of "*" and of the patterns beginning with a PREFIX (and
      none after --without), each once, joined by AND
  spdx.py COPYRIGHT --file NAME     the licence of the one file NAME
  spdx.py --prose gcc|glibc         the licence typed below (PROSE): their
                                    copyright files are prose

A DEP-5 name is the SPDX identifier it matches without regard to case,
"NAME+" its "-or-later", a bare versioned name its "-only", Expat MIT, and
anything else LicenseRef-NAME (Lucent, public-domain: not on SPDX's list).
"""

import json
import re
import sys

from debian import copyright as dep5

SPDX_LIST = "/usr/share/nodejs/spdx-license-ids/index.json"
ALIASES = {"expat": "MIT"}
PROSE = {"gcc": "GPL-3.0-or-later WITH GCC-exception-3.1", "glibc": "LGPL-2.1-or-later"}

with open(SPDX_LIST, encoding="utf-8") as _f:
    _IDS = {i.lower(): i for i in json.load(_f)}


def identifier(name):
    """The SPDX identifier (or LicenseRef-) of one licence name."""
    key = name.strip().lower()
    if key in ALIASES:
        return ALIASES[key]
    if key in _IDS:
        return _IDS[key]
    suffixes = ("-or-later", ".0-or-later") if key.endswith("+") else ("-only", ".0-only")
    for candidate in (key.rstrip("+") + s for s in suffixes):
        if candidate in _IDS:
            return _IDS[candidate]
    return "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", name.strip()).strip("-")


def expression(synopsis):
    """A DEP-5 License: synopsis ("A and B", "A or B") as SPDX."""
    words = re.split(r"\s+(and|or)\s+", synopsis.strip(), flags=re.I)
    return " ".join(w.upper() if w.lower() in ("and", "or") else identifier(w) for w in words)


def read(path):
    with open(path, encoding="utf-8") as f:
        return dep5.Copyright(f, strict=False)


def licences_under(path, prefixes, excluded=()):
    """The licences PATH gives to files under PREFIXES and "*", without
    those under EXCLUDED, each once, in the file's order."""
    found = []
    for para in read(path).all_files_paragraphs():
        patterns = [p for p in para.files if p == "*" or (
            any(p.startswith(x) for x in prefixes) and not any(p.startswith(x) for x in excluded))]
        if patterns and para.license.synopsis not in found:
            found.append(para.license.synopsis)
    return [expression(s) for s in found]


def licence_of(path, name):
    """The licence a copyright file gives to the file NAME, as SPDX."""
    para = read(path).find_files_paragraph(name)
    return None if para is None else expression(para.license.synopsis)


def main(args):
    if len(args) < 2:
        sys.exit("usage: spdx.py COPYRIGHT PREFIX... [--without PREFIX...] | COPYRIGHT --file NAME | --prose NAME")
    path, rest = args[0], args[1:]
    if path == "--prose":
        return PROSE.get(rest[0]) or sys.exit(f"spdx: no licence typed for {rest[0]}")
    if rest[0] == "--file":
        return licence_of(path, rest[1]) or sys.exit(f"spdx: {path} gives no licence for {rest[1]}")
    cut = rest.index("--without") if "--without" in rest else len(rest)
    names = licences_under(path, rest[:cut], rest[cut + 1:])
    return " AND ".join(f"({n})" if " OR " in n else n for n in names)


if __name__ == "__main__":
    print(main(sys.argv[1:]))
