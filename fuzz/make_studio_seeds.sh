#!/bin/sh
# Writes a seed corpus for fuzz_studio: what a page sends (the page, the
# show, saves of edited keys by length and in chunks, player commands, one
# after another on a connection) and requests the studio refuses. The first
# byte of each is the size of the pieces the bytes arrive in; @TOK@, @HOST@
# and @@@@REVISION@@@@ stand for the token, the Host and the revision of
# part1.json (the revision's 16 digits, so that lengths stay right).
# Usage: make_studio_seeds.sh ORVATH_TOOL OUTDIR (the tool is not needed)
set -e
out=$2
mkdir -p "$out"
head='Host: @HOST@\r\nX-Orvath-Token: @TOK@\r\n'
json='Content-Type: application/json\r\n'
rev='@@@@REVISION@@@@'
# seed NAME PIECE-SIZE TEXT (printf escapes)
seed() { printf "\\$(printf '%03o' "$2")" > "$out/$1"; printf '%b' "$3" >> "$out/$1"; }
# post PATH BODY [HEADERS]: a request with that JSON body by its length
post() { printf 'POST %s HTTP/1.1\\r\\n%s%s%sContent-Length: %d\\r\\n\\r\\n%s' "$1" "$head" "$json" "${3:-}" \
  "$(printf '%s' "$2" | wc -c)" "$2"; }
save='{"file": "part1.json", "revision": "'$rev'", "operators": [{"index": 1, "keys": [{"from": "1b", "to": "9b", "values": [0, 500, 1000], "easing": "sine"}, {"from": "9b", "to": "10b", "value": 1000}]}]}'
add='{"file": "part1.json", "revision": "'$rev'", "operators": [{"index": 2, "keys": [{"from": 0, "to": 500}]}, {"index": 0, "keys": []}]}'
bad='{"file": "part1.json", "revision": "'$rev'", "operators": [{"index": 1, "keys": [{"to": "1b"}]}]}'
seek='{"command": "seek", "time_ms": 4800}'
length=$(printf '%s' "$save" | wc -c)
first=$(printf '%s' "$save" | cut -c1-16)
rest=$(printf '%s' "$save" | cut -c17-)
seed page 255 'GET /?token=@TOK@ HTTP/1.1\r\nHost: @HOST@\r\n\r\nGET /studio.js?token=@TOK@ HTTP/1.1\r\nHost: @HOST@\r\n\r\n'
seed show 255 "GET /api/show HTTP/1.1\r\n${head}\r\nHEAD /api/music HTTP/1.1\r\n${head}Connection: close\r\n\r\n"
seed save 64 "$(post /api/save "$save")"
seed save-chunked 7 "POST /api/save HTTP/1.1\r\n${head}${json}Transfer-Encoding: chunked\r\n\r\n10\r\n${first}\r\n$(printf '%x' $((length - 16)))\r\n${rest}\r\n0\r\n\r\n"
seed save-add 255 "$(post /api/save "$add" 'Expect: 100-continue\r\n')"
seed save-bad 255 "$(post /api/save "$bad")"
seed player 255 "$(post /api/player "$seek")GET /api/player HTTP/1.1\r\n${head}\r\n"
seed refused 255 'GET /api/show HTTP/1.1\r\nHost: evil.example\r\nOrigin: http://evil.example\r\n\r\nPOST /api/save HTTP/1.1\r\nHost: @HOST@\r\nContent-Length: 2\r\n\r\n{}'
seed bad 1 'GET /%zz HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n'
