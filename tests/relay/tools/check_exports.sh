#!/bin/sh
# Fails unless the library's dynamic symbol table defines exactly the given
# exports, all functions. Usage: check_exports.sh NM LIBRARY EXPORT...
set -eu
nm=$1
library=$2
shift 2
listing=$("$nm" -D --defined-only "$library")
echo "$listing"
actual=$(echo "$listing" | awk 'NF { print $NF }' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
expected=$(echo "$@" | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
    echo "exports differ" >&2
    echo "expected: $expected" >&2
    echo "actual:   $actual" >&2
    exit 1
fi
if echo "$listing" | awk 'NF && $(NF-1) != "T" { found = 1 } END { exit !found }'; then
    echo "an export is not a function" >&2
    exit 1
fi
echo "exports ok"
