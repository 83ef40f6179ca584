#!/usr/bin/env bash
# The Standalone's preset files: each built .morvellastate, loaded as a binary saved state (the
# path the Standalone's "Load a saved state..." takes), gives back its preset file to the letter.
#   check-presets-standalone.sh <morvella-render> <presets folder> <built state folder>
set -u
render="$1"; presets="$2"; states="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0; count=0

while IFS= read -r -d '' source; do
    relative="${source#"$presets"/}"
    state="$states/${relative%.xml}.morvellastate"
    phrase="$(sed -n 's/^ *phrase="\([^"]*\)".*/\1/p; s/.* phrase="\([^"]*\)".*/\1/p' "$source" | head -n 1)"
    if [ ! -f "$state" ]; then echo "FAIL: no state file for $relative"; failures=$((failures + 1)); continue; fi
    "$render" -s "$state" --phrase "$phrase" --write-preset "$work/$relative" 2>/dev/null \
        && cmp -s "$source" "$work/$relative" || { echo "FAIL: $state does not restore $relative"; failures=$((failures + 1)); }
    count=$((count + 1))
done < <(find "$presets" -name '*.xml' -print0)

[ "$count" -gt 0 ] || { echo "FAIL: no presets in $presets"; exit 1; }
if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "all $count Standalone state files restore their presets"
