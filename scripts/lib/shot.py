#!/usr/bin/python3
"""Cuts a screenshot of Wine's desktop to the windows on it (whatever differs
from the desktop's colour, read at its bottom-right corner, where no window
lies), or halves a full-screen picture whole, and stores it with a small
palette so that the pictures stay small in the repository.

usage: shot.py SHOT OUTPUT [full]
"""
import sys

from PIL import Image, ImageChops

shot = Image.open(sys.argv[1]).convert("RGB")
output = sys.argv[2]
if len(sys.argv) > 3 and sys.argv[3] == "full":
    picture = shot.resize((shot.width // 2, shot.height // 2), Image.LANCZOS)
else:
    desktop = Image.new("RGB", shot.size, shot.getpixel((shot.width - 1, shot.height - 1)))
    box = ImageChops.difference(shot, desktop).getbbox()
    if box is None:
        sys.exit(f"shot.py: no window on the desktop in {sys.argv[1]}")
    picture = shot.crop(box)
picture.quantize(colors=64, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).save(output, optimize=True)
