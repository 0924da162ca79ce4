#!/bin/sh
# Writes a small seed corpus for fuzz_config: the lines a written file holds,
# names with ".", ")" and blanks, bad whole numbers, triples of every length,
# a Windows line end and a last line without one.
# Usage: make_config_seeds.sh ORVATH_TOOL OUTDIR (the tool is not needed)
set -e
out=$2
mkdir -p "$out"
printf '# Voxmere config file\n#\ncamerafov=0.7854\ncameranear=1.0000\ncamerafar=1000.0000\n#\nmaterial(Stone).texturename=stone.jpg\nmaterial(Stone).diffuse=1.0000,0.5000,0.2500\nmaterial(Stone).shine=12\nmaterial(Stone).blend=0\n#\nobject(Wall).material=1\nobject(Wall).passno=2\n#alpha channel texture :leaves.tga\nobject(Wall).backfacecull=1\nobject(Stone).particletexture=spark.tga\nlight(Sun).pos=10.5000,0.2500,1.0000\nlight().enabled=1\n' > "$out/written.cfg"
printf 'material(a.b).shine=3\nobject(Wall).passno=abc\nobject(Wall).material=7\nobject(Nope).visible=1\nobject(Wall).rendermode=-1\nobject(Stone).colorattrib=99999999999\nlight(Sun).pos=1\nlight(Sun).ambient=1,2\nlight(Sun).diffuse=1,2,3,4\n' > "$out/bad.cfg"
printf 'object(Wall).newparticle= +5 \r\n\r\nmaterial(Stone).utile=nan\r\ncamerafov' > "$out/crlf.cfg"
printf ')(.=\n((material).)=\n=material(Stone).\nmaterial(Stone.texturename=x\n' > "$out/odd.cfg"
