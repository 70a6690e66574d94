#!/bin/sh
# Prints every C++ file of the tree, one a line, relative to the tree's top:
# those git tracks in a git checkout (including ones added but not yet
# committed), else, in a copy without git (as the README's commands test
# makes), every C++ file outside the build folders and node_modules.
#   scripts/cpp-sources.sh
set -eu
top=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd -P)
cd "$top"

# safe.directory: the list is only read, so a checkout owned by another user
# (a root CI job in a user's clone) is listed rather than refused.
if [ "$(git -c safe.directory="$top" rev-parse --show-toplevel 2>/dev/null)" = "$top" ]; then
  git -c safe.directory="$top" ls-files -- '*.cpp' '*.cc' '*.cxx' '*.h' '*.hh' '*.hpp' |
    while IFS= read -r file; do
      # Deleted in the working tree and not yet committed: nothing to check.
      if [ -f "$file" ]; then printf '%s\n' "$file"; fi
    done
else
  find . \( -path './build*' -o -name node_modules -o -name .git \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \) -print |
    sed 's|^\./||' | LC_ALL=C sort
fi
