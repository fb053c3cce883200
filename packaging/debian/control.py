#!/usr/bin/python3
"""Prints debian/control for one Debian release: the control file
TEMPLATE (packaging/debian/debian/control) with each alternative of its
Build-Depends that offers a choice of Qt reduced to the one of the
release's Qt line, the PACKAGEs (dev/packages's list qt5 or qt6). sbuild's
resolver, like Debian's buildds, takes only the first of alternatives, so
the source package of each release names its Qt alone. Read and written
with python3-debian; a choice none of the PACKAGEs settles stops it.
  packaging/debian/control.py TEMPLATE PACKAGE...
With --relations, prints TEMPLATE's Build-Depends instead, a relation a
line, its alternatives' package names joined by " | " (dev/check-doc-names
holds them to dev/packages' lists).
  packaging/debian/control.py --relations TEMPLATE"""

import sys

from debian import deb822


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: packaging/debian/control.py TEMPLATE PACKAGE... | --relations TEMPLATE")
    template, chosen = sys.argv[1], set(sys.argv[2:])
    if template == "--relations":
        template = sys.argv[2]
    with open(template, encoding="utf-8") as control:
        paragraphs = list(deb822.Deb822.iter_paragraphs(control))
    source = paragraphs[0]
    if sys.argv[1] == "--relations":
        for alternatives in deb822.PkgRelation.parse_relations(source["Build-Depends"]):
            print(" | ".join(relation["name"] for relation in alternatives))
        return
    relations = []
    for alternatives in deb822.PkgRelation.parse_relations(source["Build-Depends"]):
        if len(alternatives) > 1:
            alternatives = [relation for relation in alternatives if relation["name"] in chosen]
            if len(alternatives) != 1:
                sys.exit(f"control.py: {template}: no single one of {' | '.join(sorted(chosen))} "
                         "among the alternatives of Build-Depends")
        relations.append(deb822.PkgRelation.str([alternatives]))
    source["Build-Depends"] = "\n " + ",\n ".join(relations)
    sys.stdout.write("\n".join(paragraph.dump() for paragraph in paragraphs))


main()
