"""The licence, as an SPDX expression, that a machine-readable Debian
copyright file gives to the files built from some of its folders:

  dep5-licence.py COPYRIGHT PREFIX... [--without PREFIX...]
  dep5-licence.py COPYRIGHT --file NAME     the licence of the one file NAME
  dep5-licence.py --prose gcc|glibc         the licence typed for a prose
                                            copyright file (spdx.PROSE)

Each licence of a Files paragraph whose pattern is "*" or begins with a
PREFIX (and with none after --without) is taken once, joined with AND
(packaging/licences/spdx.py names them).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spdx  # noqa: E402

args = sys.argv[1:]
if len(args) < 2:
    sys.exit("usage: dep5-licence.py COPYRIGHT PREFIX... [--without PREFIX...]")
path, rest = args[0], args[1:]
if path == "--prose":
    if rest[0] not in spdx.PROSE:
        sys.exit(f"dep5-licence: no licence typed for {rest[0]}")
    print(spdx.PROSE[rest[0]])
    sys.exit(0)
if rest[0] == "--file":
    licence = spdx.licence_of(path, rest[1])
    if licence is None:
        sys.exit(f"dep5-licence: {path} gives no licence for {rest[1]}")
    print(licence)
    sys.exit(0)
excluded = rest[rest.index("--without") + 1:] if "--without" in rest else []
prefixes = rest[:rest.index("--without")] if "--without" in rest else rest
names = spdx.licences_under(path, prefixes, excluded)
print(" AND ".join(f"({n})" if " OR " in n else n for n in names))
