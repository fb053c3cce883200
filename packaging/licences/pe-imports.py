#!/usr/bin/python3
"""pe-imports.py EXE: the DLLs a Windows image loads, as pefile reads its
import and delay-import directories, "NAME import" or "NAME delay-load" a
line, in the image's order."""

import sys

import pefile

if len(sys.argv) != 2:
    sys.exit(__doc__)
image = pefile.PE(sys.argv[1], fast_load=True)
image.parse_data_directories(directories=[
    pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
    pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
for attribute, how in (("DIRECTORY_ENTRY_IMPORT", "import"), ("DIRECTORY_ENTRY_DELAY_IMPORT", "delay-load")):
    for entry in getattr(image, attribute, []):
        print(entry.dll.decode("ascii"), how)
