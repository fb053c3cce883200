#!/usr/bin/python3
"""Makes .rsrc of a PE32 image read-only, which GNU ld and objcopy will not,
and sets the header's checksum; the image's last step.
  pe-readonly-resources.py EXE"""

import sys

import pefile

WRITE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]


def main():
    exe = sys.argv[1]
    image = pefile.PE(exe, fast_load=True)
    resources = [section for section in image.sections if section.Name.rstrip(b"\0") == b".rsrc"]
    if not resources:
        sys.exit(f"pe-readonly-resources: {exe} has no .rsrc section")
    for section in resources:
        section.Characteristics &= ~WRITE
    # The checksum is of the image as written, its new flags included.
    image = pefile.PE(data=image.write(), fast_load=True)
    image.OPTIONAL_HEADER.CheckSum = image.generate_checksum()
    data = image.write()
    image.close()
    with open(exe, "wb") as out:
        out.write(data)


main()
