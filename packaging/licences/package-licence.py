"""The SPDX expression of a whole package: netid's own licence (MIT) AND
that of every component a components list of packaging/third-party-notices
names (what is linked in, the code Qt bundles among it), each once, in the
list's order; an expression with OR or WITH in parentheses where needed.
Standard library only.
  package-licence.py COMPONENTS"""

import sys


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: package-licence.py COMPONENTS")
    terms = ["MIT"]
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] != "component" or len(fields) < 7 or fields[6] == "-":
                continue
            # An AND of plain terms adds each term; anything else is one.
            expression = fields[6]
            plain = "(" not in expression and " OR " not in expression
            parts = expression.split(" AND ") if plain else [expression]
            for part in parts:
                term = f"({part})" if " OR " in part else part
                if term not in terms:
                    terms.append(term)
    if len(terms) == 1:
        sys.exit(f"package-licence: {sys.argv[1]} names no component's licence")
    print(" AND ".join(terms))


main()
