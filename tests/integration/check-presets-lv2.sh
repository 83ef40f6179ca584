#!/usr/bin/env bash
# The LV2 bundle's factory presets: lilv lists every one by its label, each once and nothing
# else (the plug-in's programs are these same presets, so JUCE's own unnamed per-program entries
# must not be there too), and JUCE's LV2 host, switching to each (it shows them as programs),
# finds exactly the preset's values.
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

# lv2info prints one label per line under "Presets:", indented by a tab and nine spaces.
listed="$(awk '/^\tPresets:/ { p = 1; next } p && /^\t         / { sub(/^\t         /, ""); print; next } { p = 0 }' <<<"$info")"
listed_count=$(printf '%s\n' "$listed" | grep -c '')
[ "$listed_count" -eq "$count" ] || fail "lv2info lists $listed_count presets, expected the $count factory presets"
if printf '%s\n' "$listed" | grep -qx ''; then fail "lv2info lists a preset without a name"; fi
repeated="$(printf '%s\n' "$listed" | sort | uniq -d)"
[ -z "$repeated" ] || fail "lv2info lists presets twice: $repeated"
if grep -q '^<urn:morvella:synth:preset[0-9]' "$bundle/manifest.ttl"; then
    fail "manifest.ttl still holds JUCE's program presets: $(grep -c '^<urn:morvella:synth:preset[0-9]' "$bundle/manifest.ttl")"
fi
echo "lv2info lists $listed_count presets, each factory preset once"

bash "$(dirname "$0")/with-display.sh" "$hostcheck" --presets "$bundle" "$presets" || fail "the hosted presets do not hold their values"

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "LV2 preset checks passed"
