#!/bin/sh
# Writes a small seed corpus for fuzz_ife: layer files with comments, special
# texture names, short key lines and odd spacing.
# Usage: make_ife_seeds.sh ORVATH_TOOL OUTDIR (the tool is not needed)
set -e
out=$2
mkdir -p "$out"
printf '# two layers\n2\n0\nwhite.tga\n\n\n2\n1\n0 512 384 0 0 200 100 255 255 255 255\n# between keys\n100 0 0 1 45 10 10 255 0 0 128\nBUF3.JPG\nx\ny\n1\n2\n5 1 2 2 0 3 4 5 6 7 8\n' > "$out/two.ife"
printf '1\n7\n  # not a comment\nRT\nGLOW\n3\n4\n12.5 1  2 3\n13.5 1e2 -3.5 258\n\n' > "$out/odd.ife"
printf '1\r\n0\r\nlogo.png\r\n\r\n\r\n1\r\n0\r\n0\t1 2 3 4 5 6 7 8 9 10\r\n' > "$out/crlf.ife"
printf '0\n0\n' > "$out/empty.ife"
