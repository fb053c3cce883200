"""validate.py SCHEMA_DIR FILE...: checks CycloneDX SBOMs against the 1.5
JSON schema (SCHEMA_DIR: packaging/sbom/schema's) with python3-jsonschema,
resolving references from SCHEMA_DIR alone, and the licence expressions'
identifiers, which the schema leaves unchecked, against its SPDX list. URLs
are checked with python3-rfc3987, or on Debian 11, which lacks it, with
python3-rfc3986, which lets a misplaced scheme by. Prints "FILE: valid" or
"FILE: FAULT" a fault; exits 1 on any.
"""

import json
import os
import re
import sys
import urllib.parse

import jsonschema

BOM_SCHEMA = "bom-1.5.SNAPSHOT.schema.json"
BOM_ID = "http://cyclonedx.org/schema/bom-1.5.schema.json"


def refuse(uri):
    raise jsonschema.RefResolutionError(f"{uri} is not in the schema folder; nothing is fetched")


def format_checker():
    checker = jsonschema.FormatChecker()
    if "iri-reference" in checker.checkers:
        return checker
    import rfc3986
    from rfc3986 import validators

    parts = ("scheme", "userinfo", "host", "port", "path", "query", "fragment")

    def valid(value, scheme):
        if not isinstance(value, str):
            return True
        try:
            # An IRI's other characters as a URI has them, percent-encoded.
            reference = (rfc3986.uri_reference(value) if value.isascii()
                         else rfc3986.iri_reference(value).encode())
            check = validators.Validator().check_validity_of(*parts)
            (check.require_presence_of("scheme") if scheme else check).validate(reference)
        except (rfc3986.exceptions.RFC3986Exception, ValueError):
            return False
        return True

    checker.checks("iri-reference")(lambda value: valid(value, False))
    checker.checks("uri")(lambda value: valid(value, True))
    return checker


def validator(folder):
    with open(os.path.join(folder, BOM_SCHEMA), encoding="utf-8") as f:
        schema = json.load(f)
    if schema.get("$id") != BOM_ID:
        sys.exit(f"validate: {BOM_SCHEMA} is '{schema.get('$id')}', not CycloneDX 1.5's schema")
    jsonschema.Draft7Validator.check_schema(schema)
    store = {}
    for name in os.listdir(folder):
        if name.endswith(".schema.json"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                store[urllib.parse.urljoin(BOM_ID, name)] = json.load(f)
    resolver = jsonschema.RefResolver(BOM_ID, schema, store=store,
                                      handlers={"http": refuse, "https": refuse, "file": refuse})
    spdx = set(store[urllib.parse.urljoin(BOM_ID, "spdx.SNAPSHOT.schema.json")]["enum"])
    return jsonschema.Draft7Validator(schema, resolver=resolver,
                                      format_checker=format_checker()), spdx


def expression_faults(node, spdx, path="$"):
    """Each identifier of a licence expression not on the SPDX list."""
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "expression" and isinstance(value, str) and re.search(r"\.licenses\[\d+\]$", path):
                for word in re.findall(r"[^\s()]+", value):
                    if not (word in ("AND", "OR", "WITH") or word in spdx
                            or re.fullmatch(r"LicenseRef-[A-Za-z0-9.-]+", word)):
                        yield f"{path}: '{word}' is not on the SPDX licence list"
            else:
                yield from expression_faults(value, spdx, f"{path}.{key}")
    elif isinstance(node, list):
        for i, value in enumerate(node):
            yield from expression_faults(value, spdx, f"{path}[{i}]")


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: validate.py SCHEMA_DIR FILE...")
    check, spdx = validator(sys.argv[1])
    faults = 0
    for name in sys.argv[2:]:
        with open(name, encoding="utf-8") as f:
            document = json.load(f)
        found = [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}"
                 for e in sorted(check.iter_errors(document), key=lambda e: list(map(str, e.path)))]
        if document.get("specVersion") != "1.5":
            found.append(f"specVersion: {document.get('specVersion')!r}, not '1.5'")
        found += expression_faults(document, spdx)
        for fault in found or ["valid"]:
            print(f"{name}: {fault}")
        faults += len(found)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
