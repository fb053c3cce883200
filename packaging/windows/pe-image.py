#!/usr/bin/python3
"""The post-link steps of a PE32 image that GNU ld and objcopy cannot do,
with pefile:
  pe-image.py directories EXE NM
    fills the data directories ld 2.40 leaves empty, from the symbols: 10,
    the load configuration (_load_config_used, 64 bytes, as 32-bit Windows
    expects); 13, the delay imports (dlltool's descriptors, side by side,
    up to netidDelayImportsEnd), for tools and the tests;
  pe-image.py readonly-resources EXE
    makes .rsrc read-only, which ld and objcopy will not, and sets the
    header's checksum: the image's last step, after objcopy."""

import subprocess
import sys

import pefile

DESCRIPTOR_SIZE = 32
LOAD_CONFIG_SIZE = 64
WRITE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]


def fail(message):
    sys.exit(f"pe-image: {message}")


def symbols(nm, exe):
    """Each symbol's address, in the order nm -n gives them."""
    listing = subprocess.run([nm, "-n", exe], check=True, capture_output=True, text=True).stdout
    found = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3:
            found.append((fields[2], int(fields[0], 16)))
    return found


def fill_directories(image, exe, nm):
    table = symbols(nm, exe)
    named = dict(table)
    load_config = named.get("__load_config_used")
    if load_config is None:
        fail(f"no _load_config_used in {exe}")
    delay_end = named.get("_netidDelayImportsEnd")
    if delay_end is None:
        fail(f"no netidDelayImportsEnd in {exe}")
    descriptors = [address for name, address in table if name.startswith("__DELAY_IMPORT_DESCRIPTOR_")]
    delay_first = descriptors[0] if descriptors else delay_end
    if delay_end - delay_first != len(descriptors) * DESCRIPTOR_SIZE:
        fail("the delay-import descriptors are not side by side before netidDelayImportsEnd")

    base = image.OPTIONAL_HEADER.ImageBase
    directories = image.OPTIONAL_HEADER.DATA_DIRECTORY
    load_config_directory = directories[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
    load_config_directory.VirtualAddress = load_config - base
    load_config_directory.Size = LOAD_CONFIG_SIZE
    delay_directory = directories[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]]
    delay_directory.VirtualAddress = delay_first - base
    delay_directory.Size = (len(descriptors) + 1) * DESCRIPTOR_SIZE
    return image


def readonly_resources(image, exe):
    resources = [section for section in image.sections if section.Name.rstrip(b"\0") == b".rsrc"]
    if not resources:
        fail(f"{exe} has no .rsrc section")
    for section in resources:
        section.Characteristics &= ~WRITE
    # The checksum is of the image as written, its new flags included.
    image = pefile.PE(data=image.write(), fast_load=True)
    image.OPTIONAL_HEADER.CheckSum = image.generate_checksum()
    return image


def main():
    step, exe = sys.argv[1:3]
    image = pefile.PE(exe, fast_load=True)
    if step == "directories":
        image = fill_directories(image, exe, sys.argv[3])
    elif step == "readonly-resources":
        image = readonly_resources(image, exe)
    else:
        fail(f"no step '{step}' (directories, readonly-resources)")
    data = image.write()
    image.close()
    with open(exe, "wb") as out:
        out.write(data)


main()
