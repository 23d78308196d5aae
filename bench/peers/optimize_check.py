#!/usr/bin/env python3
"""Checks a style sheet made with --optimize against the pictures it was made from.

    optimize_check.py SHEET PICTURE...

The data URIs of SHEET, in rule order, belong to the PICTUREs in the order given. Each embedded
picture must show the same pixels as its file: raster pictures decoded with Pillow, SVG documents
rendered with rsvg-convert. Prints the embedded bytes per media type; exits 1 on any difference.
"""
import base64
import io
import re
import subprocess
import sys
import urllib.parse

from PIL import Image

URI = re.compile(rb'url\("data:([^;,"]+)(;base64)?,([^"]*)"\)')


def pixels(data):
    image = Image.open(io.BytesIO(data))
    image.load()
    # 16-bit pictures: Pillow keeps 16-bit grey as it is and takes colour to 8 bits.
    if image.mode not in ("I;16", "I;16B", "I"):
        image = image.convert("RGBA")
    return image.size, image.mode, image.tobytes()


def rendered(document):
    png = subprocess.run(["rsvg-convert", "--format=png"], input=document, check=True,
                         capture_output=True).stdout
    return pixels(png)


def main():
    sheet, files = sys.argv[1], sys.argv[2:]
    uris = URI.findall(open(sheet, "rb").read())
    if len(uris) != len(files):
        print(f"{len(uris)} data URIs for {len(files)} pictures")
        return 1
    per_type = {}
    different = []
    for (media_type, is_base64, payload), path in zip(uris, files):
        data = base64.b64decode(payload) if is_base64 else urllib.parse.unquote_to_bytes(payload)
        media_type = media_type.decode()
        per_type[media_type] = per_type.get(media_type, 0) + len(data)
        original = open(path, "rb").read()
        same = (rendered(data) == rendered(original) if media_type == "image/svg+xml"
                else pixels(data) == pixels(original))
        if not same:
            different.append(path)
    for media_type, size in sorted(per_type.items()):
        print(f"{media_type} {size}")
    if different:
        print("different: " + " ".join(different))
        return 1
    print(f"identical: {len(files)}")
    return 0


sys.exit(main())
