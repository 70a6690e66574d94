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
made=$(mktemp)
cache=$(mktemp -d)
trap 'rm -rf -- "$made" "$cache"' EXIT
# npm's own errors stay on stderr, and its cache is a temporary one, so that
# the check writes nothing into the user's home.
if [ ! -d "$tools/node_modules/world-atlas" ] || [ ! -d "$tools/node_modules/topojson-client" ]; then
    if ! npm ci --prefix "$tools" --loglevel=error --no-audit --no-fund --no-update-notifier --logs-max=0 --cache "$cache" >&2; then
        echo "check-data: 'npm ci' in $tools failed (npm says why above)" >&2
        exit 1
    fi
fi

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
