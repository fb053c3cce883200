"""The component list of a release build: what packaging/third-party-notices
found linked into the program, a deb822 paragraph (python3-debian) each.
The SBOMs (packaging/sbom/cyclonedx.py) and the RPM's License tag read it.

  add FILE FIELD=VALUE...   a paragraph of the fields, in that order (a VALUE
                            ending in a line break: multi-line; empty: left out)
  each FILE FIELD...        each component's FIELDs, tab-separated ("-": none)
  licence FILE              the SPDX expression of a package: MIT AND each
                            component's licence, each term once, in order
  bundled ORIG_TARBALL DEBIAN_COPYRIGHT SOURCE SOURCE_VERSION ID...
                            the code Qt bundles of those qt_attribution.json
                            Ids (packaging/qt-static/bundled), licensed by
                            its LicenseId or else Debian's copyright file

Fields: Component (its bom-ref), Name, Version, Supplier (who built it),
Publisher (its authors), Licence (SPDX), Package, Package-Version, Source,
Source-Version (Debian's), Purl, Depends (bom-refs, comma-separated),
Linked-File ("SHA256 PATH" in the root), Source-Checksums-Sha256 and
Patches-Checksums-Sha256 ("SHA256 SIZE NAME" lines: its source package,
netid's changes as the notices ship them), Bundled-In, Homepage, Copyright
(code Qt bundles), System-File and Loaded (import or delay-load: a part of
the operating system that the program loads, not shipped).
"""

import json
import os
import sys
import tarfile

from debian import deb822

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spdx  # noqa: E402


def paragraph(pairs):
    """FIELD=VALUE arguments, in their order, as a paragraph."""
    result = deb822.Deb822()
    for pair in pairs:
        name, sep, value = pair.partition("=")
        if not sep or not name:
            sys.exit(f"not FIELD=VALUE: {pair}")
        if value.endswith("\n"):
            if value.strip():
                result[name] = "\n" + "\n".join(" " + v for v in value.strip("\n").splitlines())
        elif value:
            result[name] = value
    return result


def write(path, paragraphs):
    """PATH holding PARAGRAPHS, replaced whole."""
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(p.dump() for p in paragraphs))
    os.chmod(path + ".tmp", 0o644)
    os.replace(path + ".tmp", path)


def read(path):
    """The list's components, in its order, each a dict of its fields."""
    with open(path, encoding="utf-8") as f:
        found = [dict(p) for p in deb822.Deb822.iter_paragraphs(f)]
    if not found or any("Component" not in p for p in found):
        sys.exit(f"components: {path} lists no component, or one without its Component")
    return found


def checksums(value):
    """A multi-line checksums field as (SHA256, NAME) pairs."""
    return [(line.split(None, 2)[0], line.split(None, 2)[2])
            for line in (value or "").splitlines() if line.strip()]


def licence(path):
    terms = ["MIT"]
    for expression in (c["Licence"] for c in read(path) if c.get("Licence")):
        # An AND of plain terms adds each term; anything else is one.
        plain = "(" not in expression and " OR " not in expression
        for part in expression.split(" AND ") if plain else [expression]:
            term = f"({part})" if " OR " in part else part
            if term not in terms:
                terms.append(term)
    if len(terms) == 1:
        sys.exit(f"components: {path} names no component's licence")
    return " AND ".join(terms)


def entries(tarball):
    """Every qt_attribution.json entry, by Id, with its folder in the source."""
    found = {}
    with tarfile.open(tarball) as t:
        for info in t:
            if not info.isfile() or not info.name.endswith("/qt_attribution.json"):
                continue
            folder = os.path.dirname(info.name.split("/", 1)[1])
            # Qt's files keep line breaks inside strings, and some keys twice
            # (the last one counts, as for Qt's own reader).
            data = json.loads(t.extractfile(info).read().decode("utf-8"), strict=False)
            for entry in data if isinstance(data, list) else [data]:
                found[entry["Id"]] = (folder, entry)
    return found


def field(value):
    text = "; ".join(line.strip() for line in str(value).splitlines() if line.strip())
    return text.replace("\t", " ")


def bundled(tarball, copyright_file, source, source_version, *ids):
    known = entries(tarball)
    paragraphs = []
    for id_ in ids:
        if id_ not in known:
            sys.exit(f"bundled: no qt_attribution.json entry '{id_}' in {tarball}")
        folder, e = known[id_]
        files = (e.get("Path") or e.get("Files") or "").split()
        # Where the entry's code is: its folder, or its first file there.
        path = os.path.join(folder, files[0]) if files else folder
        licence = e.get("LicenseId") or spdx.licence_of(copyright_file, path if files else path + "/x")
        if not licence:
            sys.exit(f"bundled: no licence for '{id_}' in its entry or {copyright_file}")
        version = e.get("Version", "")
        if " " in version:
            version = ""
        paragraphs.append(paragraph([
            "Component=qt-" + id_, "Name=" + field(e["Name"]), "Version=" + version,
            "Supplier=Debian", "Licence=" + licence, "Source=" + source,
            "Source-Version=" + source_version, "Bundled-In=" + path,
            "Homepage=" + field(e.get("Homepage", "")), "Copyright=" + field(e.get("Copyright", ""))]))
    sys.stdout.write("\n".join(p.dump() for p in paragraphs))


def main():
    args = sys.argv[1:]
    command, rest = args[:2], args[2:]
    if command[:1] == ["add"] and rest:
        p = paragraph(rest)
        if "Component" not in p:
            sys.exit("components: a paragraph without its Component")
        with open(args[1], "a", encoding="utf-8") as f:
            f.write(("\n" if f.tell() else "") + p.dump())
    elif command[:1] == ["each"] and rest:
        for c in read(args[1]):
            print("\t".join(c.get(name) or "-" for name in rest))
    elif command[:1] == ["bundled"] and len(rest) >= 4:
        bundled(*args[1:])
    elif command[:1] == ["licence"] and len(args) == 2:
        print(licence(args[1]))
    else:
        sys.exit("usage: components.py add FILE FIELD=VALUE... | each FILE FIELD... | licence FILE | bundled ...")

if __name__ == "__main__":
    main()
