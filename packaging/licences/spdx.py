"""SPDX names for the licences Debian's machine-readable copyright files
(DEP-5) and Qt's qt_attribution.json files give. Debian's python3 with
python3-debian reads the copyright files; the SPDX list is Debian's
node-spdx-license-ids (data only).

A DEP-5 short name is taken as the SPDX identifier it matches without
regard to case (Zlib, BSD-3-clause, ISC, CC0-1.0), "NAME+" as NAME's
"-or-later" identifier (LGPL-2.1+), a bare versioned name as its "-only"
one (LGPL-3), and anything else as LicenseRef-NAME:
Debian's names for notices SPDX has no identifier for (Lucent,
public-domain). The one name mapped by hand is Expat, which the DEP-5
format itself defines as the MIT licence's text.

GCC's and glibc's Debian copyright files are prose, not the
machine-readable format, so nothing can read the licence out of them:
their runtime libraries' licences are typed here (PROSE), by the Debian
source packages they come from.
"""

import json
import re

from debian import copyright as dep5

SPDX_LIST = "/usr/share/nodejs/spdx-license-ids/index.json"
ALIASES = {"expat": "MIT"}
PROSE = {"gcc": "GPL-3.0-or-later WITH GCC-exception-3.1", "glibc": "LGPL-2.1-or-later"}
# The Debian source packages of each, by name.
PROSE_SOURCES = {"gcc": r"gcc-[0-9]+", "glibc": r"glibc"}

with open(SPDX_LIST, encoding="utf-8") as _f:
    _IDS = {i.lower(): i for i in json.load(_f)}


def identifier(name):
    """The SPDX identifier (or LicenseRef-) of one licence name."""
    key = name.strip().lower()
    if key in ALIASES:
        return ALIASES[key]
    if key in _IDS:
        return _IDS[key]
    if key.endswith("+"):
        for later in (key[:-1] + "-or-later", key[:-1] + ".0-or-later"):
            if later in _IDS:
                return _IDS[later]
    for only in (key + "-only", key + ".0-only"):
        if only in _IDS:
            return _IDS[only]
    return "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", name.strip()).strip("-")


def expression(synopsis):
    """A DEP-5 License: synopsis ("A and B", "A or B") as SPDX."""
    words = re.split(r"\s+(and|or)\s+", synopsis.strip(), flags=re.I)
    return " ".join(w.upper() if w.lower() in ("and", "or") else identifier(w) for w in words)


def read(path):
    with open(path, encoding="utf-8") as f:
        return dep5.Copyright(f, strict=False)


def licences_under(path, prefixes, excluded=()):
    """The licences a copyright file gives to files under PREFIXES (and the
    catch-all "*"), without those under EXCLUDED, each once, in the file's
    order: the licence of what is built from those folders."""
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


def known(expression_text):
    """Whether an SPDX expression names only licences on the SPDX list."""
    return not any(w.startswith("LicenseRef-") for w in expression_text.split())


def package_licence(path, source):
    """The licence of a Debian package, from its copyright file PATH: the
    synopsis of the "Files: *" paragraph of a machine-readable file, or
    for a prose one, PROSE's entry for the package's source SOURCE; None
    where neither gives one. Returned as (SPDX expression, Debian's name)."""
    try:
        files = read(path).all_files_paragraphs()
    except dep5.NotMachineReadableError:
        for name, pattern in PROSE_SOURCES.items():
            if re.fullmatch(pattern, source):
                return PROSE[name], None
        return None
    for para in files:
        if "*" in para.files:
            return expression(para.license.synopsis), para.license.synopsis
    return None
