#!/usr/bin/env bash
# morvella-render and XML it must not trust: state files (as XML text and as the binary saved
# state) and user presets nested far deeper than the framework's recursive parser can take, an
# entity expansion and a 50 MB attribute. A state file is refused with one line naming the file
# and the reason, a non-zero exit and no WAV; --list-presets names each such preset on stderr and
# lists the rest.
#   check-render-hostile-xml.sh <morvella-render>
set -u
render="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# name levels closed(1/0) root: the shapes, as XML text and wrapped in the framework's binary
# state form (magic 0x21324356, length, text, a zero byte).
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def nested(levels, closed, open_="<morvellaParameters>", close="</morvellaParameters>"):
    return open_ + "<a>" * levels + (("</a>" * levels + close) if closed else "")
texts = {
    "deep-50000": nested(50000, True),
    "deep-1000000": nested(1000000, True),
    "unclosed-200000": nested(200000, False),
    "entity": '<!DOCTYPE morvellaParameters [<!ENTITY v "100">]><morvellaParameters 34="&v;"/>',
    "attribute-50MB": '<morvellaParameters 34="100" junk="' + "x" * 50_000_000 + '"/>',
}
for name, text in texts.items():
    data = text.encode()
    open(f"{work}/{name}.xml", "wb").write(data)
    open(f"{work}/{name}.state", "wb").write(struct.pack("<II", 0x21324356, len(data)) + data + b"\0")
preset = '<morvellaPreset name="Deep" category="Bass"><morvellaParameters>'
for name, (levels, closed) in {"Deep 50000": (50000, True), "Deep 1000000": (1000000, True),
                               "Unclosed 200000": (200000, False)}.items():
    import os
    os.makedirs(f"{work}/data/morvella/presets/Hostile", exist_ok=True)
    open(f"{work}/data/morvella/presets/Hostile/{name}.xml", "w").write(
        nested(levels, closed, preset, "</morvellaParameters></morvellaPreset>"))
PY

for row in "deep-50000:nest more than 64 levels deep" "deep-1000000:nest more than 64 levels deep" \
           "unclosed-200000:nest more than 64 levels deep" "entity:refers to the entity \"&v;\"" \
           "attribute-50MB:it is larger than 16 MiB"; do
    name="${row%%:*}"; reason="${row#*:}"
    for form in xml state; do
        file="$work/$name.$form"
        "$render" -s "$file" -o "$work/out.wav" >"$work/out.txt" 2>"$work/err.txt"
        rc=$?
        what="--state $name.$form"
        [ $rc -ne 0 ] || fail "$what: exit code 0"
        [ $rc -lt 128 ] || fail "$what: ended by signal $((rc - 128))"
        [ "$(grep -c "^morvella-render:" "$work/err.txt")" -eq 1 ] || fail "$what: expected one error line, got: $(head -c 600 "$work/err.txt")"
        tail -n 1 "$work/err.txt" | grep -qF "morvella-render: state file cannot be read: $file: " \
            || fail "$what: the message does not name the file: $(tail -n 1 "$work/err.txt")"
        tail -n 1 "$work/err.txt" | grep -qF "$reason" || fail "$what: the message does not say \"$reason\": $(tail -n 1 "$work/err.txt")"
        [ ! -e "$work/out.wav" ] && [ ! -e "$work/out.wav.part" ] || fail "$what: a WAV was written"
        rm -f "$work/out.wav" "$work/out.wav.part"
        echo "refused ($what, rc $rc): $(tail -n 1 "$work/err.txt")"
    done
done

# A user preset folder holding the three shapes beside one good preset.
"$render" --preset "Bass/Rubber Saw Bass" --write-preset "$work/data/morvella/presets/Bass/Good.xml" 2>/dev/null \
    || fail "cannot write a user preset"
XDG_DATA_HOME="$work/data" "$render" --list-presets >"$work/list.txt" 2>"$work/list-err.txt"
rc=$?
[ $rc -eq 0 ] || fail "--list-presets exited with $rc: $(tail -n 3 "$work/list-err.txt")"
grep -q "^  User/Bass/Good" "$work/list.txt" || fail "--list-presets lacks the good user preset"
if grep -q "Hostile" "$work/list.txt"; then fail "a refused preset is listed"; fi
for name in "Deep 50000" "Deep 1000000" "Unclosed 200000"; do
    grep -qF "morvella-render: skipped a user preset: $work/data/morvella/presets/Hostile/$name.xml: its elements nest more than 64 levels deep" \
        "$work/list-err.txt" || fail "--list-presets does not name $name.xml with the reason: $(cat "$work/list-err.txt")"
done
echo "--list-presets: $(grep -c "skipped a user preset" "$work/list-err.txt") skipped, rc $rc"

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "hostile XML render checks passed"
