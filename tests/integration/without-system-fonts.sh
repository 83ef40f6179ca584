#!/usr/bin/env bash
# Runs a command as on a machine without the Liberation and DejaVu fonts: in a mount namespace of
# its own, an empty folder is bound over each of their folders that exists here, so the command
# (and JUCE's font scan in it) finds none of their files, while the machine itself is untouched.
#   without-system-fonts.sh COMMAND [ARGS...]
# Exits 77 (the test's SKIP_RETURN_CODE) where no mount namespace can be made.
set -u

folders=()
for folder in /usr/share/fonts/truetype/liberation /usr/share/fonts/truetype/liberation2 /usr/share/fonts/truetype/dejavu; do
    [ -d "$folder" ] && folders+=("$folder")
done

# As root a private mount namespace is enough; otherwise one inside a user namespace of our own.
if [ "$(id -u)" -eq 0 ]; then
    namespace=(unshare --mount --propagation private)
else
    namespace=(unshare --map-root-user --mount --propagation private)
fi
if ! "${namespace[@]}" true 2>/dev/null; then
    echo "SKIPPED: cannot make a mount namespace here (${namespace[*]}), so the font folders cannot be hidden"
    exit 77
fi

empty="$(mktemp -d)"
trap 'rm -rf "$empty"' EXIT

"${namespace[@]}" bash -c '
    set -eu
    empty="$1"; count="$2"; shift 2
    for folder in "${@:1:$count}"; do
        mount --bind "$empty" "$folder"
        if [ -n "$(ls -A "$folder")" ]; then echo "$folder is still visible"; exit 1; fi
        echo "hidden: $folder"
    done
    shift "$count"
    exec "$@"' bash "$empty" "${#folders[@]}" "${folders[@]}" "$@"
