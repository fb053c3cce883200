"""Writes the CycloneDX 1.5 SBOM of one netid release artefact, from the
facts packaging/sbom/write gathers (--files: the artefact's files, or a
package's payload, as a zip or a tar). A program's components are those of
--components (components.py), which must agree with the notices the
artefact ships. The output depends on the inputs alone: keys sorted, lists
in a fixed order, the time --epoch, a serial number derived from the rest.
"""

import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tarfile
import uuid
import zipfile

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(TOP, "packaging", "licences"))
import components  # noqa: E402

SCHEMA = "http://cyclonedx.org/schema/bom-1.5.schema.json"
# Where each kind keeps the program and the third-party notices.
LAYOUT = {
    "windows": ("netid.exe", "third-party"),
    "linux": ("netid-{version}/netid", "netid-{version}/third-party"),
    "rpm": ("usr/bin/netid", "usr/share/licenses/netid/third-party"),
    "deb": ("usr/bin/netid", "usr/share/doc/netid/third-party"),
}


def fail(message):
    sys.exit("sbom: " + message)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def hashes(digest):
    return [{"alg": "SHA-256", "content": digest}]


def properties(pairs):
    return [{"name": n, "value": v} for n, v in sorted(pairs)]


def licences(expression):
    # One identifier as an id, which the schema checks against the SPDX
    # list; anything else (a LicenseRef- is on no list) an expression.
    if re.fullmatch(r"[A-Za-z0-9.+-]+", expression) and not expression.startswith("LicenseRef-"):
        return [{"license": {"id": expression}}]
    return [{"expression": expression}]


def members(archive, wanted):
    """The files of ARCHIVE for which WANTED(name) holds, by name (no ./)."""
    found = {}
    if zipfile.is_zipfile(archive):
        with zipfile.ZipFile(archive) as z:
            for info in z.infolist():
                if not info.is_dir() and wanted(info.filename):
                    found[info.filename] = z.read(info)
        return found
    with tarfile.open(archive) as t:
        for info in t:
            name = info.name[2:] if info.name.startswith("./") else info.name
            if info.isfile() and wanted(name):
                found[name] = t.extractfile(info).read()
    return found


def static_components(args, records, shipped):
    """The components linked in or loaded, checked against the notices
    (THIRD-PARTY.txt and the Qt patches) the artefact ships."""
    index = shipped.get("THIRD-PARTY.txt")
    if index is None:
        fail(f"{args.artefact} holds no THIRD-PARTY.txt")
    index = index.decode("utf-8").replace("\r\n", "\n")
    comps = []
    listed = set()
    for r in records:
        ref, supplier = r["Component"], r.get("Supplier")
        if r.get("System-File"):
            # Required, but neither in the artefact nor under its licence.
            file_name = r["System-File"]
            if r.get("Loaded") not in ("import", "delay-load"):
                fail(f"{args.components}: {file_name} is loaded neither by import nor by delay-load")
            if file_name not in index:
                fail(f"the components list names {file_name}, the artefact's THIRD-PARTY.txt does not: "
                     f"{args.components} is not from the build of {args.artefact}")
            comps.append({"type": "library", "bom-ref": ref, "name": file_name,
                          "description": f"{r['Name']}, a part of the operating system that the program "
                                         "loads; not in the artefact",
                          "supplier": {"name": supplier}, "scope": "required", "depends": [],
                          "properties": properties([("netid:linkage", "dynamic"),
                                                    ("netid:loaded", r["Loaded"]),
                                                    ("netid:system-component", "yes")])})
            continue
        package, package_version = r.get("Package"), r.get("Package-Version")
        source, source_version = r.get("Source"), r.get("Source-Version")
        named = (f"Debian package {package} {package_version}" if package
                 else f"Debian {source} {source_version}")
        if named not in index:
            fail(f"the components list says '{named}', the artefact's THIRD-PARTY.txt does not: "
                 f"{args.components} is not from the build of {args.artefact}")
        props = [("netid:linkage", "static"),
                 ("netid:debian-source", f"{source} {source_version}")]
        if package:
            props.append(("netid:debian-package", f"{package} {package_version}"))
        depends = r.get("Depends")
        comp = {"type": "library", "bom-ref": ref, "name": r["Name"],
                "supplier": {"name": supplier},
                "licenses": licences(r["Licence"]), "scope": "required",
                "depends": sorted(depends.split(",")) if depends else []}
        for key, field in (("version", "Version"), ("publisher", "Publisher"), ("purl", "Purl")):
            if r.get(field):
                comp[key] = r[field]
        if r.get("Bundled-In"):
            props.append(("netid:bundled-in", f"qt {r['Bundled-In']}"))
            if r.get("Homepage"):
                comp["externalReferences"] = [{"type": "website", "url": r["Homepage"]}]
            if r.get("Copyright"):
                comp["copyright"] = r["Copyright"]
        if r.get("Linked-File"):
            digest, _, path = r["Linked-File"].partition(" ")
            comp["hashes"] = hashes(digest)
            props.append(("netid:linked-file", path))
        sources = sorted(components.checksums(r.get("Source-Checksums-Sha256")), key=lambda c: c[1])
        patches = sorted(components.checksums(r.get("Patches-Checksums-Sha256")), key=lambda c: c[1])
        listed.update(name for _, name in patches)
        if sources or patches:
            comp["pedigree"] = pedigree(args, comp, r, sources, patches, shipped, props)
        comp["properties"] = properties(props)
        comps.append(comp)
    loose = sorted(n for n in shipped if n.endswith(".patch") and n not in listed)
    if loose:
        fail(f"{args.artefact} ships {', '.join(loose)}, which {args.components} does not list")
    return comps


def pedigree(args, comp, r, sources, patches, shipped, props):
    """Where Qt comes from: Debian's source package (its files hashed, its
    purl Qt's), and netid's changes to it, each as the diff the artefact ships."""
    source, source_version = r["Source"], r["Source-Version"]
    ancestor = {"type": "library", "name": source, "version": source_version,
                "supplier": {"name": "Debian"}, "purl": r["Purl"],
                "components": [{"type": "file", "name": name, "hashes": hashes(digest)}
                               for digest, name in sources]}
    comp["externalReferences"] = [{
        "type": "distribution",
        "url": f"https://snapshot.debian.org/package/{source}/{source_version}/",
        "comment": "Debian's source package (apt-get source " f"{source}={source_version})"}]
    result = {"ancestors": [ancestor]}
    notes = f"Built from Debian's source package {source} {source_version}, with Debian's patches"
    if patches:
        diffs = []
        for digest, name in patches:
            data = shipped.get(name)
            if data is None:
                fail(f"{args.artefact} does not ship {name}, which {args.components} lists")
            if sha256(data) != digest:
                fail(f"{name} in {args.artefact} has SHA-256 {sha256(data)}, "
                     f"{args.components} says {digest}")
            text = {"contentType": "text/x-diff", "content": data.decode("utf-8")}
            diffs.append({"type": "unofficial",
                          "diff": {"url": f"{args.notices}/{name}", "text": text}})
            props.append(("netid:patch-sha256", f"{digest}  {name}"))
        result["patches"] = diffs
        notes += " and netid's changes: " + ", ".join(
            f"{name} (SHA-256 {digest})" for digest, name in patches)
    result["notes"] = notes + "."
    return result


def program_sbom(args):
    """netid (the program and the artefact's notices) and what it needs."""
    binary_name, notices = (x.format(version=args.version) for x in LAYOUT[args.kind])
    args.notices = notices

    def wanted(name):
        return name == binary_name or (name.startswith(notices + "/") and (
            name.endswith(".patch") or name.endswith("/THIRD-PARTY.txt")))
    found = members(args.files, wanted)
    if binary_name not in found:
        fail(f"{args.artefact} holds no {binary_name}")
    shipped = {n[len(notices) + 1:]: d for n, d in found.items() if n != binary_name}
    if not args.components or not os.path.isfile(args.components):
        fail(f"no components list {args.components} (packaging/third-party-notices writes it)")
    comps = static_components(args, components.read(args.components), shipped)

    props = [("netid:artefact", os.path.basename(args.artefact)), ("netid:kind", args.kind)]
    if args.arch:
        props.append(("netid:architecture", args.arch))
    if args.package_version:
        props.append(("netid:package-version", args.package_version))
    netid = {"type": "application", "bom-ref": "netid", "name": "netid", "version": args.version,
             "description": "writes a host's network identity to a text file",
             "supplier": {"name": "netid developers"},
             "licenses": licences("MIT"),
             "components": [{"type": "file", "bom-ref": "netid-program", "name": binary_name,
                             "hashes": hashes(sha256(found[binary_name]))}],
             "properties": properties(props)}
    return netid, comps


def fleet_sbom(args):
    """The collection (MANIFEST.json's name, version and licence) with
    every file of its tarball, what it runs under (meta/runtime.yml), and
    the netids of dev/manifest's architectures that it deploys, not holds."""
    found = members(args.files, lambda name: True)
    try:
        info = json.loads(found["MANIFEST.json"])["collection_info"]
    except (KeyError, ValueError) as e:
        fail(f"{args.artefact}: no collection's MANIFEST.json ({e})")
    runtime = found.get("meta/runtime.yml", b"").decode("utf-8")
    m = re.search(r"""^requires_ansible:\s*["']?([^"'\n]+)["']?\s*$""", runtime, re.M)
    if not m:
        fail(f"{args.artefact}: no requires_ansible in meta/runtime.yml")
    if not info.get("license"):
        fail(f"{args.artefact}: MANIFEST.json gives no licence")
    name = f"{info['namespace']}.{info['name']}"
    props = [("netid:artefact", os.path.basename(args.artefact)), ("netid:kind", "fleet")]
    collection = {"type": "application", "bom-ref": "netid-fleet", "name": name,
                  "version": info["version"], "description": info.get("description") or name,
                  "supplier": {"name": "netid developers"},
                  "licenses": licences(" AND ".join(info["license"])),
                  "components": [{"type": "file", "bom-ref": "file:" + n, "name": n,
                                  "hashes": hashes(sha256(found[n]))} for n in sorted(found)],
                  "properties": properties(props)}
    if info.get("repository"):
        collection["externalReferences"] = [{"type": "vcs", "url": info["repository"]}]
    comps = [{"type": "application", "bom-ref": "ansible-core", "name": "ansible-core",
              "description": "runs the collection; not in the tarball",
              "scope": "required", "depends": [],
              "properties": properties([("netid:linkage", "runtime"),
                                        ("netid:requires-ansible", m.group(1))])}]
    for dep, version in sorted((info.get("dependencies") or {}).items()):
        comps.append({"type": "application", "bom-ref": "collection:" + dep, "name": dep,
                      "scope": "required", "depends": [],
                      "properties": properties([("netid:requires", version)])})
    deploys = subprocess.run(["sh", os.path.join(TOP, "dev", "release-query"), "--arches", "linux"],
                             check=True, capture_output=True, text=True).stdout.split()
    for arch in deploys:
        comps.append({"type": "application", "bom-ref": f"netid-linux-{arch}", "name": "netid",
                      "version": args.version,
                      "description": f"the self-contained netid for {arch} that the release action "
                                     f"sends the hosts, from netid-{args.version}-linux-{arch}.tar.gz "
                                     "of a release folder (checked against its SHA256SUMS); "
                                     "not in the tarball",
                      "supplier": {"name": "netid developers"}, "scope": "optional", "depends": [],
                      "purl": f"pkg:generic/netid@{args.version}?arch={arch}",
                      "properties": properties([("netid:linkage", "deployed"),
                                                ("netid:architecture", arch)])})
    return collection, comps


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--kind", required=True, choices=[*LAYOUT, "fleet"])
    for name in ("artefact", "files", "version", "epoch", "output"):
        p.add_argument("--" + name, required=True)
    for name in ("arch", "components", "package-version"):
        p.add_argument("--" + name)
    args = p.parse_args()
    with open(args.artefact, "rb") as f:
        artefact_digest = sha256(f.read())
    netid, comps = fleet_sbom(args) if args.kind == "fleet" else program_sbom(args)
    netid["hashes"] = hashes(artefact_digest)
    comps.sort(key=lambda c: c["bom-ref"])

    dependencies = [{"ref": netid["bom-ref"], "dependsOn": [c["bom-ref"] for c in comps]}]
    for c in comps:
        depends = c.pop("depends", None)
        if depends is not None:
            dependencies.append({"ref": c["bom-ref"], "dependsOn": depends})
    refs = {c["bom-ref"] for c in comps}
    for d in dependencies:
        for r in d["dependsOn"]:
            if r not in refs:
                fail(f"{d['ref']} depends on '{r}', which is no component")

    when = datetime.datetime.fromtimestamp(int(args.epoch), datetime.timezone.utc)
    bom = {"$schema": SCHEMA, "bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
           "metadata": {"timestamp": when.strftime("%Y-%m-%dT%H:%M:%SZ"),
                        "lifecycles": [{"phase": "post-build"}],
                        "tools": {"components": [{"type": "application", "name": "packaging/sbom/write",
                                                  "group": "netid", "version": args.version}]},
                        "component": netid},
           "components": comps,
           "dependencies": dependencies}
    body = json.dumps(bom, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    bom["serialNumber"] = uuid.uuid5(uuid.NAMESPACE_URL, "netid-sbom:" + sha256(body.encode())).urn
    with open(args.output + ".tmp", "w", encoding="utf-8") as f:
        f.write(json.dumps(bom, sort_keys=True, indent=2, ensure_ascii=False) + "\n")
    os.replace(args.output + ".tmp", args.output)


if __name__ == "__main__":
    main()
