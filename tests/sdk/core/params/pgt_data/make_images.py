#!/usr/bin/env python3
"""Writes the small list images of every older version that the group tests
read (one group each, product "TrelkA"). The CRC comes from zlib, so the
images also check the codec's CRC against an independent one."""
import struct
import zlib

SIGNATURES = {
    "oldest": bytes.fromhex("5e00df46105a6d49a8db3d6edc00742d"),
    "second": bytes.fromhex("6afc10b535d2e24585e4e5e5eb397f15"),
    "third": bytes.fromhex("2626eaf3a52c004188b405339aca7d57"),
    "fourth": bytes.fromhex("31ffa4da3ff6d84b803f0addb3091416"),
    "current": bytes.fromhex("0386a733014f53478cff7982b793b1af"),
}
SIZES = {"oldest": 376, "second": 384, "third": 392, "fourth": 400, "current": 400}


def settings_prefix():
    # stageMask, aeTarget, gain, aeEnable, exposureTime, hue, saturation,
    # brightness, contrast, gamma, chrome, mirror, wbTemp, wbTint
    b = struct.pack("<BBHiIiiiiiiiii", 0x3F, 120, 250, 0, 30000, 12, 140, -5, 20, 90, 0, 1, 5200, 1100)
    b += bytes([1, 2, 3, 4]) + bytes([250, 251, 252, 253])  # levels
    b += struct.pack("<4i", 1000, 2000, 9000000, 8000000)  # AE rectangle
    b += struct.pack("<4i", 0, 0, 10000000, 10000000)  # AWB rectangle
    b += struct.pack("<ii", 0, 0)  # vignette off, reserved
    b += struct.pack("<dd", 0.0, 0.125)
    assert len(b) == 112
    return b


def record(version, name):
    r = bytearray(SIZES[version])
    n = name.encode("utf-16-le")
    r[0:len(n)] = n
    r[256:368] = settings_prefix()
    if version == "oldest":
        r[368:371] = bytes([2, 1, 1])  # speed, bin/skip, flicker
        r[371:376] = b"\xAA" * 5  # what followed in that layout is not read
    else:
        r[368:376] = struct.pack("<iI", 1, 1)  # flicker mode 50 Hz, negative
        r[376:379] = bytes([2, 1, 1])
        r[379:] = b"\x5A" * (len(r) - 379)  # dropped when converted
    return bytes(r)


def image(version):
    product = "TrelkA".encode("utf-16-le").ljust(64, b"\0")
    body = SIGNATURES[version] + product + record(version, "Old " + version)
    return body + struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)


for v in SIGNATURES:
    with open(v + ".pgt", "wb") as f:
        f.write(image(v))
