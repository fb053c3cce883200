"""The SPDX expression of a whole package: netid's own licence (MIT) AND
that of every component a components list of packaging/third-party-notices
names (what is linked in, the code Qt bundles among it), each once, in the
list's order; an expression with OR or WITH in parentheses where needed.
The list is read with components.py.
  package-licence.py COMPONENTS"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import components  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: package-licence.py COMPONENTS")
    terms = ["MIT"]
    for component in components.read(sys.argv[1]):
        expression = component.get("Licence")
        if expression:
            # An AND of plain terms adds each term; anything else is one.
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
