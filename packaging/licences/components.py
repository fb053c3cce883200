"""The component list of a release build: what packaging/third-party-notices
found linked into the program, as deb822 paragraphs, one a component,
written and read with python3-debian. The notices (THIRD-PARTY.txt) are
written from the same findings, and the SBOMs (packaging/sbom/cyclonedx.py)
and the RPM's License tag (package-licence.py) read this list.

  components.py add FILE FIELD=VALUE...
      adds one component's paragraph to FILE (made if missing), with the
      fields given, in that order; a VALUE that ends in a line break is a
      multi-line field, a line each; an empty VALUE leaves the field out.
  components.py each FILE FIELD...
      prints the FIELDs of each component, tab-separated, a line each;
      "-" for a field it lacks.

The fields:
  Component          its reference (bom-ref), e.g. qt, glibc, qt-zlib
  Name, Version      what it is called, and its upstream version
  Supplier           who built what is linked in (Debian)
  Publisher          its authors
  Licence            an SPDX expression
  Package, Package-Version
                     the Debian package it was taken from
  Source, Source-Version
                     that package's Debian source package
  Purl               its package URL
  Depends            the components it needs, comma-separated
  Linked-File        the archive linked in: "SHA256 PATH", PATH in the
                     build's root
  Source-Checksums-Sha256
                     the files of the source package it was built from,
                     " SHA256 SIZE NAME" a line (dpkg's form)
  Patches-Checksums-Sha256
                     netid's changes to it, the files of the notices
                     named there, in the same form
  Bundled-In, Homepage, Copyright
                     code Qt bundles: its place in Qt's source, its home
                     and copyright
  System-File        a part of the operating system the program loads,
                     not shipped: the file's name
  Loaded             how a System-File is loaded: import (when the
                     program starts) or delay-load (when first called)
Fields a component has nothing for are left out.
"""

import sys

from debian import deb822

def paragraph(pairs):
    """FIELD=VALUE arguments, in their order, as a paragraph."""
    result = deb822.Deb822()
    for pair in pairs:
        name, sep, value = pair.partition("=")
        if not sep or not name:
            sys.exit(f"components: not FIELD=VALUE: {pair}")
        if value.endswith("\n"):
            if value.strip():
                result[name] = "\n" + "\n".join(" " + v for v in value.strip("\n").splitlines())
        elif value:
            result[name] = value
    if "Component" not in result:
        sys.exit("components: a paragraph without its Component")
    return result


def add(path, pairs):
    text = paragraph(pairs).dump()
    with open(path, "a", encoding="utf-8") as f:
        if f.tell():
            f.write("\n")
        f.write(text)


def read(path):
    """The list's components, in its order, each a dict of its fields."""
    with open(path, encoding="utf-8") as f:
        found = [dict(p) for p in deb822.Deb822.iter_paragraphs(f)]
    for p in found:
        if "Component" not in p:
            sys.exit(f"components: {path}: a paragraph without its Component: {p}")
    if not found:
        sys.exit(f"components: {path} lists no component")
    return found


def checksums(value):
    """A multi-line checksums field as (SHA256, NAME) pairs."""
    result = []
    for line in (value or "").splitlines():
        if line.strip():
            digest, _size, name = line.split(None, 2)
            result.append((digest, name))
    return result


def main():
    args = sys.argv[1:]
    if len(args) < 3 or args[0] not in ("add", "each"):
        sys.exit("usage: components.py add FILE FIELD=VALUE... | each FILE FIELD...")
    if args[0] == "add":
        add(args[1], args[2:])
        return
    for p in read(args[1]):
        print("\t".join(p.get(name) or "-" for name in args[2:]))


if __name__ == "__main__":
    main()
