#!/usr/bin/env bash
# Checks the Debian package as a user's machine meets it:
#   check-package.sh lintian <package.deb>
#       lintian reports no errors (its warnings are printed, they do not fail the check)
#   check-package.sh contents <package.deb> <build folder>
#       unpacked with dpkg -x: every file of the layout is there, lilv finds the plug-in in the
#       unpacked /usr/lib/lv2, the unpacked morvella-render runs, the desktop entry is valid and
#       its icon is installed, the copyright file carries the licence of the typeface compiled
#       into the plug-in; `cmake --install` of the build gives the same files.
#   check-package.sh python <python3-morvella.deb> <build folder>
#       unpacked: Debian's Python 3 imports the module from it and renders a note, the unpacked
#       morvella-dataset runs, the typeface's licence is there too; `cmake --install --component
#       python` gives the same files.
# Exits 77 (skipped) only when a tool is missing.
set -u
mode="$1"; deb="$2"
uri="urn:morvella:synth"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The typeface compiled into the window travels with its licence.
check_font_licence() {   # <copyright file> <binary>
    grep -q "^License: SIL-OFL-1.1$" "$1" && grep -q "SIL OPEN FONT LICENSE Version 1.1" "$1" \
        || fail "${1##*/usr/} lacks the SIL Open Font License of the compiled-in Liberation Sans"
    grep -aq "Liberation Sans Bold" "$2" || fail "${2##*/usr/} does not hold the window's typeface"
}

need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup installs it)"; exit 77; }
    done
}

[ -f "$deb" ] || { echo "FAIL: no package at $deb"; exit 1; }

case "$mode" in
lintian)
    need lintian
    # Root may run it: the check only reads the package.
    report="$(lintian --allow-root --tag-display-limit 0 --display-info "$deb" 2>&1)"
    echo "$report"
    errors=$(echo "$report" | grep -c "^E: ")
    echo "lintian: $errors error(s), $(echo "$report" | grep -c "^W: ") warning(s), $(echo "$report" | grep -c "^I: ") info"
    [ "$errors" -eq 0 ] || fail "lintian reports errors"
    ;;

contents)
    need dpkg lv2ls desktop-file-validate
    build="$3"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    root="$work/root"
    dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x could not unpack $deb"; exit 1; }

    for file in usr/lib/lv2/Morvella.lv2/manifest.ttl usr/lib/lv2/Morvella.lv2/dsp.ttl \
                usr/lib/vst3/Morvella.vst3/Contents/x86_64-linux/Morvella.so \
                usr/bin/morvella usr/bin/morvella-render usr/share/applications/morvella.desktop \
                usr/share/icons/hicolor/scalable/apps/morvella.svg usr/share/icons/hicolor/48x48/apps/morvella.png \
                usr/share/man/man1/morvella-render.1.gz usr/share/man/man1/morvella.1.gz \
                usr/share/doc/morvella/copyright usr/share/doc/morvella/changelog.gz \
                usr/share/doc/morvella/manual/index.html usr/share/doc/morvella/manual/presets.html; do
        [ -f "$root/$file" ] || fail "/$file is not in the package"
    done
    for program in usr/bin/morvella usr/bin/morvella-render; do
        [ -x "$root/$program" ] || fail "/$program is not executable"
    done
    # Nothing may look for libraries in the build tree.
    ls "$root"/usr/lib/lv2/Morvella.lv2/*.so >/dev/null 2>&1 || fail "the LV2 bundle holds no plug-in library"
    for binary in "$root"/usr/bin/morvella "$root"/usr/bin/morvella-render "$root"/usr/lib/lv2/Morvella.lv2/*.so; do
        readelf -d "$binary" 2>/dev/null | grep -qE "R(UN)?PATH" && fail "${binary#"$root"} carries a library search path"
    done

    # Only the unpacked package on the plug-in path: lilv must find it there.
    LV2_PATH="$root/usr/lib/lv2" lv2ls >"$work/lv2ls.txt" 2>&1
    grep -qx "$uri" "$work/lv2ls.txt" || fail "lv2ls does not list $uri in the unpacked package: $(cat "$work/lv2ls.txt")"
    bundle_uri="$(LV2_PATH="$root/usr/lib/lv2" lv2info "$uri" 2>/dev/null | awk '/Bundle:/ { print $2; exit }')"
    case "$bundle_uri" in
        *"$root/usr/lib/lv2/Morvella.lv2/"*) ;;
        *) fail "lilv loads $uri from $bundle_uri, not from the unpacked package" ;;
    esac

    "$root/usr/bin/morvella-render" --help >"$work/help.txt" 2>&1 || fail "morvella-render --help exited non-zero"
    grep -q "^usage: morvella-render" "$work/help.txt" || fail "morvella-render --help printed: $(head -3 "$work/help.txt")"

    desktop="$root/usr/share/applications/morvella.desktop"
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects morvella.desktop"
    exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
    icon_name="$(sed -n 's/^Icon=//p' "$desktop")"
    [ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry runs $exec_name, which the package does not install in /usr/bin"
    ls "$root"/usr/share/icons/hicolor/*/apps/"$icon_name".* >/dev/null 2>&1 || fail "no icon named $icon_name in the package"
    # Each PNG sits in the folder of its own size.
    for png in "$root"/usr/share/icons/hicolor/*x*/apps/*.png; do
        folder="$(basename "$(dirname "$(dirname "$png")")")"
        size="$(file -b "$png" | sed -n 's/.*, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')"
        [ "$size" = "$folder" ] || fail "$(basename "$png") in $folder is $size"
    done
    if command -v man >/dev/null; then
        MANWIDTH=80 man -l "$root/usr/share/man/man1/morvella-render.1.gz" 2>&1 | grep -q -- "--set" \
            || fail "the man page of morvella-render does not read"
    fi

    # cmake --install puts the same files at the same places under any prefix (the Python
    # module is a package of its own).
    cmake --install "$build" --prefix "$work/prefix" --component Unspecified >"$work/install.txt" 2>&1 || fail "cmake --install failed: $(tail -3 "$work/install.txt")"
    (cd "$root/usr" && find . -type f | sort) >"$work/package-files.txt"
    (cd "$work/prefix" && find . -type f | sort) >"$work/install-files.txt"
    diff "$work/package-files.txt" "$work/install-files.txt" >"$work/layout.diff" \
        || fail "cmake --install and the package differ (< package, > install): $(cat "$work/layout.diff")"
    vst3_so="$root/usr/lib/vst3/Morvella.vst3/Contents/x86_64-linux/Morvella.so"
    check_font_licence "$root/usr/share/doc/morvella/copyright" "$vst3_so"
    echo "package files: $(wc -l <"$work/package-files.txt")"
    ;;

python)
    need dpkg /usr/bin/python3
    build="$3"
    work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
    root="$work/root"
    dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x could not unpack $deb"; exit 1; }
    site="$root/usr/lib/python3/dist-packages"
    ls "$site"/morvella/_morvella.cpython-*.so >/dev/null 2>&1 || fail "the package holds no compiled module"
    [ -f "$root/usr/share/doc/python3-morvella/copyright" ] || fail "no copyright file"
    check_font_licence "$root/usr/share/doc/python3-morvella/copyright" "$(ls "$site"/morvella/_morvella.cpython-*.so | head -n1)"
    PYTHONPATH="$site" /usr/bin/python3 -c "
import morvella, sys
assert morvella.__file__.startswith('$site'), morvella.__file__
audio = morvella.Synth().render(notes=[(69, 100, 0.0, 0.5)], seconds=1.0)
assert audio.shape == (2, 48000) and abs(audio).max() > 0.01
" >"$work/import.txt" 2>&1 || fail "the unpacked module does not render: $(tail -3 "$work/import.txt")"
    PYTHONPATH="$site" "$root/usr/bin/morvella-dataset" --help >"$work/help.txt" 2>&1 \
        || fail "morvella-dataset --help exited non-zero: $(tail -3 "$work/help.txt")"

    cmake --install "$build" --prefix "$work/prefix" --component python >"$work/install.txt" 2>&1 || fail "cmake --install failed: $(tail -3 "$work/install.txt")"
    (cd "$root/usr" && find . -type f | sort) >"$work/package-files.txt"
    (cd "$work/prefix" && find . -type f | sort) >"$work/install-files.txt"
    diff "$work/package-files.txt" "$work/install-files.txt" >"$work/layout.diff" \
        || fail "cmake --install and the package differ (< package, > install): $(cat "$work/layout.diff")"
    echo "package files: $(wc -l <"$work/package-files.txt")"
    ;;

*) echo "unknown mode: $mode"; exit 2 ;;
esac

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "package checks passed ($mode)"
