"""Peer tools for bench/run.sh, written with Pillow and the standard library.

Usage: python3 peers.py TASK ARGS...
  css-pillow OUT IMAGE...      style sheet: sizes from Pillow (headers only) and base64
  css-pillow-decode OUT IMAGE...  the same, every picture decoded whole first (so a damaged one
                               fails), the work a checking tool does
  b64-encode IN OUT            Base64 in lines of 51 with CR LF, streamed
  flatten-pillow IN COLOR OUT  PNG flattened onto COLOR, written as RGB PNG
"""
import base64
import os
import re
import sys


def class_name(path):
    return re.sub(r"[^A-Za-z0-9_-]", "_", os.path.basename(path))


MEDIA_TYPES = {
    ".png": "image/png",
    ".gif": "image/gif",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".svg": "image/svg+xml",
}


def svg_size(path):
    """Pillow reads no SVG: the size from the root element's width and height, as given."""
    import xml.etree.ElementTree as ET

    root = ET.parse(path).getroot()
    return int(float(root.get("width"))), int(float(root.get("height")))


def css_pillow(out, images, decode=False):
    from PIL import Image

    with open(out, "w", newline="") as sheet:
        for path in images:
            if path.lower().endswith(".svg"):
                width, height = svg_size(path)
            else:
                with Image.open(path) as image:
                    width, height = image.size
                    if decode:
                        # Every frame, as a checker must: a GIF's later frames can be damaged.
                        for frame in range(getattr(image, "n_frames", 1)):
                            image.seek(frame)
                            image.load()
            with open(path, "rb") as f:
                data = base64.b64encode(f.read()).decode("ascii")
            media = MEDIA_TYPES.get(os.path.splitext(path)[1].lower(), "application/octet-stream")
            sheet.write(
                f".{class_name(path)} {{\r\nwidth:{width}px;\r\nheight:{height}px;\r\n"
                f'background-image: url("data:{media};base64,{data}");\r\n}}\r\n'
            )


def b64_encode(source, target):
    block = 153 * 4096  # whole lines of 51 characters
    with open(source, "rb") as f, open(target, "wb") as out:
        while True:
            chunk = f.read(block)
            if not chunk:
                break
            text = base64.b64encode(chunk)
            out.write(b"".join(text[i : i + 51] + b"\r\n" for i in range(0, len(text), 51)))


def flatten_pillow(source, color, target):
    from PIL import Image

    with Image.open(source) as image:
        rgba = image.convert("RGBA")
        background = Image.new("RGB", rgba.size, color)
        background.paste(rgba, mask=rgba.getchannel("A"))
        background.save(target, "PNG")


def main():
    task, args = sys.argv[1], sys.argv[2:]
    if task == "css-pillow":
        css_pillow(args[0], args[1:])
    elif task == "css-pillow-decode":
        css_pillow(args[0], args[1:], decode=True)
    elif task == "b64-encode":
        b64_encode(args[0], args[1])
    elif task == "flatten-pillow":
        flatten_pillow(args[0], args[1], args[2])
    else:
        sys.exit(f"unknown task {task}")


if __name__ == "__main__":
    main()
