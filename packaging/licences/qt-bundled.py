"""qt-bundled.py ORIG_TARBALL DEBIAN_COPYRIGHT SOURCE SOURCE_VERSION ID...

The code Qt bundles that a static Qt links in (ID: the "Id" of a
qt_attribution.json entry in Qt's source, packaging/qt-static/bundled),
as paragraphs of the component list (components.py): the entry's name,
version, home and copyright, and its "LicenseId", or where it has none,
what Debian's copyright file says of its files.
"""

import json
import os
import sys
import tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import components  # noqa: E402
import spdx  # noqa: E402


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


def main():
    tarball, copyright_file, source, source_version, *ids = sys.argv[1:]
    if not ids:
        sys.exit("usage: qt-bundled.py ORIG_TARBALL DEBIAN_COPYRIGHT SOURCE SOURCE_VERSION ID...")
    known = entries(tarball)
    paragraphs = []
    for id_ in ids:
        if id_ not in known:
            sys.exit(f"qt-bundled: no qt_attribution.json entry '{id_}' in {tarball}")
        folder, e = known[id_]
        files = (e.get("Path") or e.get("Files") or "").split()
        # Where the entry's code is: its folder, or its first file there.
        path = os.path.join(folder, files[0]) if files else folder
        licence = e.get("LicenseId") or spdx.licence_of(copyright_file, path if files else path + "/x")
        if not licence:
            sys.exit(f"qt-bundled: no licence for '{id_}' in its entry or {copyright_file}")
        version = e.get("Version", "")
        if " " in version:
            version = ""
        paragraphs.append(components.paragraph([
            "Component=qt-" + id_, "Name=" + field(e["Name"]), "Version=" + version,
            "Supplier=Debian", "Licence=" + licence, "Source=" + source,
            "Source-Version=" + source_version, "Bundled-In=" + path,
            "Homepage=" + field(e.get("Homepage", "")), "Copyright=" + field(e.get("Copyright", ""))]))
    sys.stdout.write("\n".join(p.dump() for p in paragraphs))


if __name__ == "__main__":
    main()
