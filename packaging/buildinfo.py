#!/usr/bin/python3
"""netid's build records and the release's BUILDINFO: deb822 paragraphs
in the field forms of dpkg's .buildinfo (Checksums-Sha256 lines
" SHA256 SIZE NAME", Installed-Build-Depends relations "NAME (= VERSION)"),
written with python3-debian.

  buildinfo.py record OUT FIELD=VALUE...
      writes one build root's record, a paragraph of the fields given, in
      that order; a VALUE of several lines is a multi-line field, a line
      each.
  buildinfo.py release OUT DIST RECORDS QT_SOURCE FIELD=VALUE...
      writes BUILDINFO: first the release's paragraph (the fields given,
      the checksums of the Qt source's files as Qt-Source-Checksums-Sha256,
      then those of every file DIST holds but BUILDINFO and the checksums),
      then a paragraph per record of RECORDS, by name. Each root gets
      netid's Source, Version, Commit and Qt-Source and the checksums of
      the release's files it made (dev/manifest's names, and ROOT_OF_KIND
      below). Every record must name the release's Commit.
"""

import fnmatch
import hashlib
import os
import subprocess
import sys

from debian import deb822

# The build root that made each kind of artefact of dev/manifest. The
# packing root is this machine's tools, which pack the source tarball, the
# packages of the self-contained netid, and the collection, whose name is
# ansible-galaxy's.
ROOT_OF_KIND = {"linux": "linux", "windows": "windows", "source": "packing", "rpm": "packing",
                "deb": "packing"}
PACKED = ["netid-fleet-*.tar.gz"]
RELEASE_FIELDS = ("Source", "Version", "Commit", "Qt-Source")


def fail(message):
    sys.exit("buildinfo: " + message)


def lines(values):
    """A multi-line field's value: each line on its own, indented."""
    return "\n" + "\n".join(" " + v for v in values)


def checksums(folder, names):
    result = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        result.append(f"{hashlib.sha256(data).hexdigest()} {len(data)} {name}")
    return lines(result)


def fields(pairs):
    """FIELD=VALUE arguments, in their order, as a paragraph."""
    paragraph = deb822.Deb822()
    for pair in pairs:
        name, sep, value = pair.partition("=")
        if not sep or not name:
            fail(f"not FIELD=VALUE: {pair}")
        paragraph[name] = lines(value.splitlines()) if "\n" in value else value
    return paragraph


def write(out, paragraphs):
    work = out + ".tmp"
    with open(work, "w", encoding="utf-8") as f:
        f.write("\n".join(p.dump() for p in paragraphs))
    os.chmod(work, 0o644)
    os.replace(work, out)


def artefacts():
    """The names of the release files each build root made, as patterns."""
    made = {"packing": list(PACKED)}
    query = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dev", "release-query")
    for kind, root in ROOT_OF_KIND.items():
        names = subprocess.run(["sh", query, "--names", kind], check=True, capture_output=True,
                               text=True).stdout.split()
        made.setdefault(root, []).extend(names)
    return made


def release(out, dist, records, qt_source, pairs):
    head = fields(pairs)
    for name in ("Commit",) + RELEASE_FIELDS:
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
        patterns = made_by.get(root, [])
        made = [n for n in held if any(fnmatch.fnmatch(n, p) for p in patterns)]
        made_here = deb822.Deb822()
        made_here["Build-Root"] = root
        for field in RELEASE_FIELDS:
            made_here[field] = head[field]
        for field, value in record.items():
            if field not in made_here:
                made_here[field] = value
        if made:
            made_here["Checksums-Sha256"] = checksums(dist, made)
        record = made_here
        paragraphs.append(record)
    write(out, paragraphs)
    print(f"{len(names)} build roots, {len(held)} files")


def main():
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "record":
        write(args[1], [fields(args[2:])])
    elif len(args) >= 5 and args[0] == "release":
        release(*args[1:5], args[5:])
    else:
        sys.exit(__doc__)


main()
