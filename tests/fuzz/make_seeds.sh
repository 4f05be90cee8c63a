#!/usr/bin/env bash
# Makes the seed inputs of the fuzz targets under tests/data/fuzz/<target>/seeds:
# small pictures of every kind in the variants the readers handle (made with
# ImageMagick, libtiff's tools and Python), texts for the integer conversion
# and masks for the tracer. The picture files in tests/data/<kind>/ are given
# to the fuzzers as further seeds directly, so they are not copied here.
#   tests/fuzz/make_seeds.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
out=tests/data/fuzz
work=$(mktemp -d /tmp/pixoran-seeds.XXXXXX)
trap 'rm -rf "$work"' EXIT

seeds() { mkdir -p "$out/$1/seeds"; echo "$out/$1/seeds"; }

# A small picture with flat areas, edges and a few colours, and a grey one.
convert -size 13x9 xc:white -fill black -draw "rectangle 1,1 6,5" -fill '#c03020' -draw "circle 10,6 11,7" \
  -fill '#2060e0' -draw "line 0,8 12,0" "$work/base.ppm"
convert "$work/base.ppm" -colorspace gray "$work/gray.pgm"
convert -size 13x9 gradient:black-red -alpha set -channel A -fx "i/w" "$work/alpha.png"

# Bitmaps: every bit depth, RLE, the old OS/2 header, bottom-up and top-down.
d=$(seeds load_bmp)
convert "$work/base.ppm" -type TrueColor "BMP3:$d/rgb24.bmp"
convert "$work/alpha.png" -type TrueColorAlpha "BMP:$d/rgba32.bmp"
convert "$work/base.ppm" -colors 200 -type Palette "BMP3:$d/pal8.bmp"
convert "$work/base.ppm" -colors 200 -type Palette -compress RLE "BMP3:$d/pal8rle.bmp"
convert "$work/base.ppm" -colors 12 -type Palette -depth 4 "BMP3:$d/pal4.bmp"
convert "$work/base.ppm" -monochrome "BMP3:$d/pal1.bmp"
convert "$work/base.ppm" -colors 200 -type Palette "BMP2:$d/os2.bmp"
convert "$work/base.ppm" -define bmp:subtype=RGB565 "BMP:$d/rgb565.bmp"
python3 - "$d" <<'PY'
import struct, sys
d = sys.argv[1]
# 4-bit RLE and a top-down 24-bit picture, written by hand.
def bmp(path, width, height, bits, compression, palette, pixels):
    offset = 14 + 40 + len(palette)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835, len(palette) // 4, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + palette + pixels)
pal16 = b"".join(struct.pack("<BBBB", i * 17, 255 - i * 17, (i * 40) % 256, 0) for i in range(16))
rle4 = bytes([6, 0x12, 0, 4, 0x34, 0x56, 0, 1, 4, 0xff, 0, 0, 0, 2, 1, 1, 3, 0x77, 0, 0, 0, 1])
bmp(d + "/pal4rle.bmp", 10, 4, 4, 2, pal16, rle4)
rows = b"".join(bytes([(x * 30) % 256, (y * 60) % 256, 128] * 1) for y in range(3) for x in range(4))
rows = b"".join(rows[y * 12:(y + 1) * 12] for y in range(3))
bmp(d + "/topdown24.bmp", 4, -3, 24, 0, b"", rows)
bf = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
with open(d + "/bitfields16.bmp", "wb") as f:
    pixels = b"".join(struct.pack("<H", (x * 4) << 11 | (y * 8) << 5 | 31) for y in range(2) for x in range(2))
    header = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 16, 3, len(pixels), 0, 0, 0, 0)
    f.write(b"BM" + struct.pack("<IHHI", 66 + len(pixels), 0, 0, 66) + header + bf + pixels)
PY

# GIFs: plain, interlaced, transparent, two frames, no global table.
d=$(seeds load_gif)
convert "$work/base.ppm" "$d/plain.gif"
convert "$work/base.ppm" -interlace GIF "$d/interlaced.gif"
convert "$work/base.ppm" -transparent white "$d/transparent.gif"
convert -delay 10 "$work/base.ppm" \( "$work/base.ppm" -rotate 180 -crop 5x4+2+2 \) "$d/two_frames.gif"
convert "$work/gray.pgm" -colors 4 "$d/four_colours.gif"
python3 - "$d" <<'PY'
import sys
d = sys.argv[1]
# A 3x2 frame with only a local colour table, placed at (1, 1) on a 5x4 screen.
data = (b"GIF89a" + bytes([5, 0, 4, 0, 0x00, 0, 0]) +
        b"\x2c" + bytes([1, 0, 1, 0, 3, 0, 2, 0, 0x80]) + bytes([0, 0, 0, 255, 255, 255]) +
        bytes([2, 2, 0x44, 0x01, 0]) + b"\x3b")
open(d + "/local_table_only.gif", "wb").write(data)
PY

# PNGs: every colour type and depth, palette transparency, gamma, interlace.
d=$(seeds load_png)
convert "$work/gray.pgm" -depth 1 "PNG8:$d/gray1.png" 2>/dev/null || true
convert "$work/gray.pgm" -colors 4 -depth 2 -define png:color-type=0 "$d/gray2.png"
convert "$work/gray.pgm" -depth 4 -define png:color-type=0 "$d/gray4.png"
convert "$work/gray.pgm" -depth 8 -define png:color-type=0 "$d/gray8.png"
convert "$work/gray.pgm" -depth 16 -define png:color-type=0 "$d/gray16.png"
convert "$work/base.ppm" -depth 8 "PNG24:$d/rgb8.png"
convert "$work/base.ppm" -depth 16 "PNG48:$d/rgb16.png"
convert "$work/base.ppm" "PNG8:$d/palette.png"
convert "$work/alpha.png" -depth 8 "PNG32:$d/rgba8.png"
convert "$work/alpha.png" -depth 16 "PNG64:$d/rgba16.png"
convert "$work/alpha.png" -colorspace gray -depth 8 -define png:color-type=4 "$d/grayalpha8.png"
convert "$work/alpha.png" -colors 16 "PNG8:$d/palette_trns.png"
convert "$work/base.ppm" -transparent white "PNG24:$d/rgb_trns.png" 2>/dev/null || true
convert "$work/base.ppm" -interlace PNG "PNG24:$d/interlaced.png"
convert "$work/base.ppm" -gamma 1.0 -define png:include-chunk=gAMA -set gamma 0.7 "PNG24:$d/gamma.png"

# JPEGs: baseline, progressive, grey, CMYK, restart markers, 4:2:0 and 4:4:4.
d=$(seeds load_jpeg)
convert "$work/base.ppm" -quality 80 "$d/baseline.jpg"
convert "$work/base.ppm" -interlace JPEG -quality 60 "$d/progressive.jpg"
convert "$work/gray.pgm" -quality 80 "$d/gray.jpg"
convert "$work/base.ppm" -colorspace CMYK -quality 80 "$d/cmyk.jpg"
convert "$work/base.ppm" -define jpeg:restart-interval=1 -sampling-factor 2x2 "$d/restart_420.jpg"
convert "$work/base.ppm" -sampling-factor 1x1 -quality 95 "$d/sampling_444.jpg"
if command -v cjpeg >/dev/null; then cjpeg -arithmetic "$work/base.ppm" > "$d/arithmetic.jpg" 2>/dev/null || rm -f "$d/arithmetic.jpg"; fi

# TIFFs: compressions, depths, palette, tiles, strips, two pages.
d=$(seeds load_tiff)
convert "$work/base.ppm" -compress None "$d/rgb_none.tif"
convert "$work/base.ppm" -compress LZW "$d/rgb_lzw.tif"
convert "$work/base.ppm" -compress Zip "$d/rgb_zip.tif"
convert "$work/base.ppm" -compress RLE "$d/rgb_packbits.tif"
convert "$work/base.ppm" -compress JPEG "$d/rgb_jpeg.tif"
convert "$work/gray.pgm" -depth 16 "$d/gray16.tif"
convert "$work/base.ppm" -monochrome -compress Group4 "$d/bilevel_g4.tif"
convert "$work/base.ppm" -colors 16 -type Palette "$d/palette.tif"
convert "$work/alpha.png" "$d/rgba.tif"
convert "$work/base.ppm" -define tiff:tile-geometry=16x16 "$d/tiled.tif"
convert "$work/base.ppm" -define tiff:rows-per-strip=2 "$d/strips.tif"
convert "$work/base.ppm" "$work/gray.pgm" "$d/two_pages.tif"

# Icons: one and several images, 1/8/24/32-bit with masks, and a PNG image.
d=$(seeds load_ico)
convert "$work/base.ppm" -resize 16x16! "$d/one16.ico"
convert "$work/alpha.png" -resize 32x32! "$d/alpha32.ico"
convert "$work/base.ppm" \( -clone 0 -resize 16x16! \) \( -clone 0 -resize 32x32! \) -delete 0 "$d/two_sizes.ico"
convert "$work/base.ppm" -resize 16x16! -colors 2 -type Palette "$d/two_colours.ico"
python3 - "$d" "$work/alpha.png" <<'PY'
import struct, sys, subprocess
d, alpha = sys.argv[1], sys.argv[2]
# An icon whose one image is a PNG stream.
png = subprocess.run(["convert", alpha, "-resize", "32x32!", "PNG32:-"], check=True, capture_output=True).stdout
entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(png), 6 + 16)
open(d + "/png_image.ico", "wb").write(struct.pack("<HHH", 0, 1, 1) + entry + png)
PY

# Integer texts: every accepted form and its near misses.
d=$(seeds str_to_int)
i=0
for text in "0" "25" "  25" "+7" "-5" "007" "\$1F" "0x10" "0X10" "x10" "X10" "-\$10" "  -0x10" "\$FFFFFFFF" \
            "\$80000000" "-\$FFFFFFFF" "2147483647" "-2147483648" "2147483648" "-2147483649" "\$100000000" \
            "99999999999999999999" "1.5" "+" "-" "\$" "0x" "" " " "+-1" "- 1" "\$-1" "0x1g" "10000" "30000"; do
  printf '%s' "$text" > "$d/text$(printf %02d $i)"
  i=$((i + 1))
done

# Tracer masks: width, height, budget, fill mode, then cell bits (tracer_fuzz.cpp).
d=$(seeds tracer)
python3 - "$d" <<'PY'
import sys
d = sys.argv[1]
def mask(name, width, height, rows, budget=0, small=False, fill=0):
    bits = bytearray((width * height + 7) // 8)
    for r, row in enumerate(rows):          # rows given top row first
        y = height - 1 - r
        for x, c in enumerate(row):
            if c == "#":
                i = y * width + x
                bits[i // 8] |= 1 << (i % 8)
    b2 = 0x80 if small else budget & 0x7f
    b3 = budget >> 8 if small else (budget >> 8) & 0xff
    open(f"{d}/{name}", "wb").write(bytes([width - 1, height - 1, b2, b3, fill]) + bits)
mask("one_pixel", 1, 1, ["#"])
mask("l_shape", 2, 2, ["#.", "##"])
mask("z_step", 3, 2, ["##.", ".##"])
mask("ring", 3, 3, ["###", "#.#", "###"])
mask("ring_with_island", 5, 5, ["#####", "#...#", "#.#.#", "#...#", "#####"])
mask("diagonal", 4, 4, ["#...", ".#..", "..#.", "...#"])
mask("full_60x60", 60, 60, [], small=True, fill=1)
mask("full_100x3", 70, 3, [], small=True, fill=1)
mask("comb", 24, 8, ["#.#.#.#.#.#.#.#.#.#.#.#.", "########################"] * 4, small=True)
mask("checker_repeat", 40, 40, [".#", "#."], fill=2, small=True)
mask("holes", 9, 9, ["#########", "#.#.#.#.#", "#########", "#.#.#.#.#", "#########",
                     "#.#.#.#.#", "#########", "#.#.#.#.#", "#########"], small=True)
PY
echo "seeds written under $out"
