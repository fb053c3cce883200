#!/usr/bin/python3
"""Prints a field of a Debian control file (a .dsc, a .buildinfo, a
Release file; one signed inline is read through its signature), read
with python3-debian: a one-line field's value, or a multi-line field's
lines as the file has them, each with its leading space. With
--versions, the field is a list of relations of the form NAME (= VERSION)
(Installed-Build-Depends), printed "NAME VERSION" a line. Nothing is
printed for a field the file lacks.
  dev/deb822.py [--versions] FILE FIELD"""

import sys

from debian import deb822


def main():
    args = sys.argv[1:]
    versions = args[:1] == ["--versions"]
    if versions:
        args = args[1:]
    if len(args) != 2:
        sys.exit("usage: dev/deb822.py [--versions] FILE FIELD")
    path, field = args
    with open(path, encoding="utf-8") as control:
        paragraph = deb822.Deb822(control)
    value = paragraph.get(field)
    if value is None:
        return
    if versions:
        for alternatives in deb822.PkgRelation.parse_relations(value):
            for relation in alternatives:
                operator, version = relation["version"] or (None, None)
                if operator != "=":
                    sys.exit(f"deb822: {path}: {field} names {relation['name']} without an exact version")
                print(relation["name"], version)
    elif value.startswith("\n"):
        print(value[1:])
    else:
        print(value)


main()
