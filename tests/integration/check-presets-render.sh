#!/usr/bin/env bash
# The renderer and the factory presets: listing, choosing by path or name, a clear refusal of an
# unknown one, writing a new preset file, the printed peak, the clipping warning and float WAVs.
set -u
render="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# sox clips float samples to 1 as it reads them; the float file's own peak is read here, from
# the samples after the "data" chunk header.
peak_of() {
    local offset
    offset="$(grep -obUa 'data' "$1" | head -n 1 | cut -d: -f1)"
    od -A n -v -t f4 -j $((offset + 8)) "$1" \
        | awk '{ for (i = 1; i <= NF; i++) { v = $i < 0 ? -$i : $i; if (v > m) m = v } } END { printf "%.6f\n", m }'
}

"$render" --list-presets >"$work/list.txt" || fail "--list-presets exited non-zero"
for category in Init Bass Lead Pluck Keys Pad Sequence "Sync and FM" Noise Effects; do
    grep -qx "$category" "$work/list.txt" || fail "--list-presets has no category $category"
done
grep -q "^  Bass/" "$work/list.txt" || fail "--list-presets lists no bass preset"
first="$(grep -m1 '^  Bass/' "$work/list.txt" | sed 's/^  //; s/\t.*//')"

# By path and by its name alone: the same sound, its own phrase.
"$render" --preset "$first" --tail 0.5 -o "$work/path.wav" 2>"$work/path.txt" || fail "--preset \"$first\" failed"
"$render" --preset "${first#Bass/}" --tail 0.5 -o "$work/name.wav" 2>/dev/null || fail "--preset by name failed"
cmp -s "$work/path.wav" "$work/name.wav" || fail "the preset by path and by name render differently"
grep -q "^peak: .* dBFS" "$work/path.txt" || fail "no peak line: $(cat "$work/path.txt")"
if grep -q "^warning" "$work/path.txt"; then fail "a factory preset warns of clipping"; fi

"$render" --preset "Bass/No Such Sound" -o "$work/x.wav" 2>"$work/err.txt" && fail "an unknown preset was accepted"
tail -n 1 "$work/err.txt" | grep -q '^morvella-render: unknown preset: "Bass/No Such Sound"' \
    || fail "unknown preset message: $(cat "$work/err.txt")"
[ ! -e "$work/x.wav" ] || fail "an unknown preset still wrote a WAV"

# 12 dB over the default saw peaks near +6 dBFS: the 24-bit file is cut and says so; the float
# file keeps the peak.
"$render" --set "Output | Gain=12" --tail 0.2 -o "$work/hot.wav" 2>"$work/hot.txt" || fail "hot render failed"
grep -q "^warning: .*clipped" "$work/hot.txt" || fail "no clipping warning: $(cat "$work/hot.txt")"
"$render" --set "Output | Gain=12" --tail 0.2 --float -o "$work/hot-float.wav" 2>"$work/float.txt" || fail "--float render failed"
[ "$(soxi -e "$work/hot-float.wav")" = "Floating Point PCM" ] || fail "--float did not write float samples: $(soxi -e "$work/hot-float.wav")"
if grep -q "^warning" "$work/float.txt"; then fail "the float render warns of clipping"; fi
awk -v p="$(peak_of "$work/hot-float.wav")" 'BEGIN { exit !(p > 1.5) }' || fail "the float WAV lost the peak: $(peak_of "$work/hot-float.wav")"
reported="$(sed -n 's/^peak: .* dBFS (\(.*\))$/\1/p' "$work/float.txt")"
awk -v a="$reported" -v b="$(peak_of "$work/hot-float.wav")" 'BEGIN { d = a - b; exit !(d < 0.001 && d > -0.001) }' \
    || fail "the printed peak $reported is not the file's $(peak_of "$work/hot-float.wav")"

# A new preset in one command, then played from its file like any saved state.
"$render" --preset "$first" --set "Filter | Cutoff=321" --write-preset "$work/My Bass/Dark Thing.xml" 2>/dev/null \
    || fail "--write-preset failed"
grep -q 'name="Dark Thing"' "$work/My Bass/Dark Thing.xml" && grep -q 'category="My Bass"' "$work/My Bass/Dark Thing.xml" \
    && grep -q 'author="Morvella"' "$work/My Bass/Dark Thing.xml" || fail "the preset file lacks its name, category or author"
grep -q '34="32[01]' "$work/My Bass/Dark Thing.xml" || fail "the preset file lacks the changed cutoff"
"$render" -s "$work/My Bass/Dark Thing.xml" --tail 0.5 -o "$work/mine.wav" 2>/dev/null || fail "the written preset does not load"
# It keeps the phrase of the preset it started from.
[ "$(soxi -s "$work/mine.wav")" = "$(soxi -s "$work/path.wav")" ] || fail "the written preset does not play its phrase"

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "preset render checks passed"
