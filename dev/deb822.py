#!/usr/bin/python3
"""A Debian control file (FILE - is stdin; an inline signature is read
through) read with python3-debian.
  dev/deb822.py [--versions|--relations] FILE FIELD
FIELD of the first paragraph, a multi-line one as the file has it;
--versions: "NAME[:ARCH] VERSION" a line of NAME[:ARCH] (= VERSION)
relations; --relations: a relation a line, alternatives joined by " | ".
  dev/deb822.py --each FILE FIELD       FIELD of each paragraph with it
  dev/deb822.py --set FIELD VALUE FILE  the file, FIELD set in each paragraph"""

import sys

from debian import deb822


def read(path, each=False):
    control = sys.stdin if path == "-" else open(path, encoding="utf-8")
    with control:
        if each:
            return list(deb822.Deb822.iter_paragraphs(control))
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
        for paragraph in read(path, each=True):
            paragraph[field] = value
            out.append(paragraph.dump())
        sys.stdout.write("\n".join(out))
        return
    if mode not in (None, "--versions", "--relations", "--each") or len(args) != 2:
        sys.exit("usage: dev/deb822.py [--versions|--relations|--each] FILE FIELD | --set FIELD VALUE FILE")
    path, field = args
    if mode == "--each":
        for paragraph in read(path, each=True):
            if field in paragraph:
                print(paragraph[field])
        return
    value = read(path).get(field)
    if value is None:
        return
    if mode == "--versions":
        print_versions(path, field, value)
    elif mode == "--relations":
        for alternatives in deb822.PkgRelation.parse_relations(value):
            print(" | ".join(relation["name"] for relation in alternatives))
    else:
        print(value.removeprefix("\n"))


main()
