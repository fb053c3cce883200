#!/usr/bin/python3
"""The DLLs a Windows image loads, as pefile reads its import and delay-import
directories: "NAME import" or "NAME delay-load" a line, NAME as the image
spells it, in the image's order.

  pe-imports.py EXE"""

import sys

import pefile


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    image = pefile.PE(sys.argv[1], fast_load=True)
    image.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
    for attribute, how in (("DIRECTORY_ENTRY_IMPORT", "import"), ("DIRECTORY_ENTRY_DELAY_IMPORT", "delay-load")):
        for entry in getattr(image, attribute, []):
            print(entry.dll.decode("ascii"), how)


main()
