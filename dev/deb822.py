#!/usr/bin/python3
"""Reads Debian control files (a .dsc, a .buildinfo, a .changes, a
Release file, apt's .sources files, apt-cache's output; FILE - is the
standard input; one signed inline is read through its signature) with
python3-debian.
  dev/deb822.py [--versions|--relations] FILE FIELD
prints FIELD of the file's first paragraph: a one-line field's value, or
a multi-line field's lines as the file has them, each with its leading
space. With --versions, the field is a list of relations of the form
NAME[:ARCH] (= VERSION) (Installed-Build-Depends), printed
"NAME[:ARCH] VERSION" a line; with --relations, a list of relations
(Build-Depends), printed a relation a line, its alternatives' names
joined by " | ". Nothing is printed for a field the file lacks.
  dev/deb822.py --each FILE FIELD
prints FIELD's value in each paragraph that has it, a line each.
  dev/deb822.py --set FIELD VALUE FILE
prints the file with FIELD set to VALUE in each of its paragraphs."""

import sys

from debian import deb822


def paragraphs(path):
    if path == "-":
        return list(deb822.Deb822.iter_paragraphs(sys.stdin))
    with open(path, encoding="utf-8") as control:
        return list(deb822.Deb822.iter_paragraphs(control))


def first(path):
    if path == "-":
        return deb822.Deb822(sys.stdin)
    with open(path, encoding="utf-8") as control:
        return deb822.Deb822(control)


def print_versions(path, field, value):
    for alternatives in deb822.PkgRelation.parse_relations(value):
        for relation in alternatives:
            operator, version = relation["version"] or (None, None)
            if operator != "=":
                sys.exit(f"deb822: {path}: {field} names {relation['name']} without an exact version")
            name = relation["name"]
            if relation.get("archqual"):
                name += ":" + relation["archqual"]
            print(name, version)


def main():
    args = sys.argv[1:]
    mode = args[0] if args[:1] and args[0].startswith("--") else None
    if mode:
        args = args[1:]
    if mode == "--set" and len(args) == 3:
        field, value, path = args
        out = []
        for paragraph in paragraphs(path):
            paragraph[field] = value
            out.append(paragraph.dump())
        sys.stdout.write("\n".join(out))
        return
    if mode not in (None, "--versions", "--relations", "--each") or len(args) != 2:
        sys.exit("usage: dev/deb822.py [--versions|--relations|--each] FILE FIELD | --set FIELD VALUE FILE")
    path, field = args
    if mode == "--each":
        for paragraph in paragraphs(path):
            if field in paragraph:
                print(paragraph[field])
        return
    value = first(path).get(field)
    if value is None:
        return
    if mode == "--versions":
        print_versions(path, field, value)
    elif mode == "--relations":
        for alternatives in deb822.PkgRelation.parse_relations(value):
            print(" | ".join(relation["name"] for relation in alternatives))
    elif value.startswith("\n"):
        print(value[1:])
    else:
        print(value)


main()
