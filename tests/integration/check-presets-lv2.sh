#!/usr/bin/env bash
# The LV2 bundle's factory presets: lilv lists every one by its label, and JUCE's LV2 host,
# switching to each (it shows them as programs), finds exactly the preset's values.
#   check-presets-lv2.sh <Morvella.lv2> <morvella-hostcheck> <presets folder>
set -u
bundle="$(cd "$1" && pwd)"; hostcheck="$2"; presets="$3"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

info="$(LV2_PATH="$(dirname "$bundle")" lv2info urn:morvella:synth 2>&1)" || fail "lv2info failed: $info"
count=0
while IFS= read -r -d '' file; do
    name="$(sed -n 's/.*<morvellaPreset[^>]* name="\([^"]*\)".*/\1/p; s/^ *name="\([^"]*\)".*/\1/p' "$file" | head -n 1)"
    [ -n "$name" ] || { fail "no name in $file"; continue; }
    grep -qF "$name" <<<"$info" || fail "lv2info does not list \"$name\""
    count=$((count + 1))
done < <(find "$presets" -name '*.xml' -print0)
echo "lv2info lists $count presets"

bash "$(dirname "$0")/with-display.sh" "$hostcheck" --presets "$bundle" "$presets" || fail "the hosted presets do not hold their values"

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "LV2 preset checks passed"
