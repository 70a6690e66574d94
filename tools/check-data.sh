#!/bin/sh
# Fails when the committed data.dat is not byte for byte what
# tools/make-data.mjs makes from the pinned packages.
set -eu

tools=$(cd "$(dirname "$0")" && pwd)
data="$(cd "$tools/.." && pwd)/data.dat"

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "check-data: node and npm are needed (on Debian: apt-get install nodejs npm)" >&2
    exit 1
fi
if [ ! -d "$tools/node_modules/world-atlas" ] || [ ! -d "$tools/node_modules/topojson-client" ]; then
    if ! npm ci --prefix "$tools" --silent --no-audit --no-fund >&2; then
        echo "check-data: 'npm ci' in $tools failed" >&2
        exit 1
    fi
fi

made=$(mktemp)
trap 'rm -f "$made"' EXIT
if ! log=$(node "$tools/make-data.mjs" "$made" 2>&1); then
    printf '%s\n' "$log" >&2
    echo "check-data: tools/make-data.mjs failed" >&2
    exit 1
fi
if ! cmp "$made" "$data" >&2; then
    echo "check-data: data.dat is not what tools/make-data.mjs makes;" \
        "regenerate it with 'cd tools && npm ci && node make-data.mjs' and commit it" >&2
    exit 1
fi
echo "check-data: data.dat is reproducible ($(wc -l <"$data") records)"
