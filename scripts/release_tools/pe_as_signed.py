#!/usr/bin/python3
"""Gives an unsigned Windows executable the form that an Authenticode signer
leaves it in once its signature is taken off again (scripts/release.sh runs
it on the exe it ships):

    pe_as_signed.py EXE

The signer (osslsigncode) pads the file with zero bytes to a multiple of 8
before it appends the signature, and writes the PE checksum of the file it
leaves; `osslsigncode remove-signature` keeps the padding and writes the
checksum again. An exe padded and checksummed so already is the same bytes
signed and unsigned but for the signature, and so `remove-signature` gives
back the unsigned release's exe. Changes nothing in a file in that form
already (the linker usually leaves it so); refuses a signed file. Reads
and writes the exe with pefile (Debian's python3-pefile).
"""

import sys

import pefile

SECURITY_DIRECTORY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: pe_as_signed.py EXE")
    path = sys.argv[1]
    with open(path, "rb") as exe:
        data = exe.read()
    padded = data + bytes(-len(data) % 8)
    pe = pefile.PE(data=padded)
    if pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY_DIRECTORY].Size:
        sys.exit(f"pe_as_signed: {path} is signed already")
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    result = bytes(pe.write())
    if result != data:
        with open(path, "wb") as exe:
            exe.write(result)
        print(f"pe_as_signed: {path} padded by {len(padded) - len(data)} bytes, PE checksum"
              f" {pe.OPTIONAL_HEADER.CheckSum:08x}")


if __name__ == "__main__":
    main()
