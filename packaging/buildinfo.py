#!/usr/bin/python3
"""netid's build records and BUILDINFO: deb822 paragraphs (python3-debian)
in the field forms of dpkg's .buildinfo.

  buildinfo.py record OUT FIELD=VALUE...
      one build root's record (a VALUE ending in a line break: multi-line)
  buildinfo.py release OUT DIST RECORDS QT_SOURCE FIELD=VALUE...
      BUILDINFO: the release's fields, the checksums of the Qt source and
      of DIST's files, then each record of RECORDS (of the release's
      Commit) with the checksums of the files its root made (ROOT_OF_KIND)
"""

import fnmatch
import hashlib
import os
import subprocess
import sys

from debian import deb822

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "licences"))
from components import paragraph, write  # noqa: E402

# The build root that made each kind of artefact of dev/manifest; packing
# is this machine's tools, which also pack the collection.
ROOT_OF_KIND = {"linux": "linux", "windows": "windows", "source": "packing", "rpm": "packing",
                "deb": "packing"}
PACKED = ["netid-fleet-*.tar.gz"]
RELEASE_FIELDS = ("Source", "Version", "Commit", "Qt-Source")


def fail(message):
    sys.exit("buildinfo: " + message)


def checksums(folder, names):
    result = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        result.append(f" {hashlib.sha256(data).hexdigest()} {len(data)} {name}")
    return "\n" + "\n".join(result)


def artefacts():
    """The names of the release files each build root made, as patterns."""
    made = {"packing": list(PACKED)}
    for kind, root in ROOT_OF_KIND.items():
        names = subprocess.run(["sh", os.path.join(HERE, "..", "dev", "release-query"), "--names", kind],
                               check=True, capture_output=True, text=True).stdout.split()
        made.setdefault(root, []).extend(names)
    return made


def release(out, dist, records, qt_source, pairs):
    head = paragraph(pairs)
    for name in RELEASE_FIELDS:
        if name not in head:
            fail(f"no {name} for the release")
    qt_files = sorted(n for n in os.listdir(qt_source)
                      if not n.startswith(".") and os.path.isfile(os.path.join(qt_source, n)))
    head["Qt-Source-Checksums-Sha256"] = checksums(qt_source, qt_files)
    held = sorted(n for n in os.listdir(dist)
                  if os.path.isfile(os.path.join(dist, n)) and not n.startswith(".")
                  and n != "BUILDINFO" and not n.startswith("SHA256SUMS"))
    head["Checksums-Sha256"] = checksums(dist, held)
    paragraphs = [head]
    made_by = artefacts()
    names = sorted(os.listdir(records)) if os.path.isdir(records) else []
    if not names:
        fail(f"no build roots recorded in {records}: make the artefacts first")
    for name in names:
        with open(os.path.join(records, name), encoding="utf-8") as f:
            record = deb822.Deb822(f)
        if record.get("Commit") != head["Commit"]:
            fail(f"{records}/{name} was recorded by a build of another commit: make the artefacts again")
        root = record["Build-Root"]
        made = [n for n in held if any(fnmatch.fnmatch(n, p) for p in made_by.get(root, []))]
        made_here = deb822.Deb822(dict([("Build-Root", root)] + [(f, head[f]) for f in RELEASE_FIELDS]))
        for field, value in record.items():
            if field not in made_here:
                made_here[field] = value
        if made:
            made_here["Checksums-Sha256"] = checksums(dist, made)
        paragraphs.append(made_here)
    write(out, paragraphs)
    print(f"{len(names)} build roots, {len(held)} files")


args = sys.argv[1:]
if len(args) >= 2 and args[0] == "record":
    write(args[1], [paragraph(args[2:])])
elif len(args) >= 5 and args[0] == "release":
    release(*args[1:5], args[5:])
else:
    sys.exit(__doc__)
