#!/usr/bin/env bash
# How far the metafiles the Linux module draws agree with what the Windows DLL draws under Wine,
# whose PlayMetaFile and PlayEnhMetaFile are an implementation of their own: per file, the share
# of pixels that are the same, and the share within 8 levels per channel.
#
# The metafiles are the ones record-metafiles draws through Wine's GDI, and any .wmf, .emf or
# .svg named on the command line (an SVG is exported as WMF and EMF by Inkscape, when installed).
#   bench/metafile_agreement.sh [FILE_OR_FOLDER...]
# KEEP=DIR keeps both pictures of each file there, as NAME.linux.ppm and NAME.wine.ppm.
# Needs both builds: cmake --build --preset linux && cmake --build --preset windows.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=build/linux
windows=build/windows
cmake --build "$linux" --target dump-picture compare-pictures wrap-metafile mfclp12x >/dev/null
cmake --build "$windows" --target dump-picture record-metafiles mfclp12x >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export WINEPREFIX=${WINEPREFIX:-$PWD/$windows/wine-prefix}
run_windows() { wine "$windows/bin/$1" "${@:2}"; }
# Wine names the Linux root Z:.
windows_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }

mkdir "$work/clips"
run_windows record-metafiles.exe "$(windows_path "$work")\\recorded" >/dev/null
for f in "$work"/recorded/*.clp; do cp "$f" "$work/clips/recorded-$(basename "$f")"; done

wrap() {  # FILE: the metafile another program wrote, as a clipboard file
    local name
    name=$(basename "$1")
    "$linux/bin/wrap-metafile" "$1" "$work/clips/${name}.clp"
}
export_svg() {  # SVG: Inkscape's WMF and EMF of it
    command -v inkscape >/dev/null || { echo "inkscape is not installed: $1 skipped" >&2; return; }
    local name
    name=$(basename "$1" .svg)
    for type in wmf emf; do
        inkscape "$1" --export-type=$type --export-filename="$work/$name.$type" >/dev/null 2>&1 &&
            wrap "$work/$name.$type"
    done
}
for arg in "$@"; do
    while IFS= read -r -d '' f; do
        case "$f" in
            *.svg) export_svg "$f" ;;
            *.wmf|*.emf|*.WMF|*.EMF) wrap "$f" ;;
        esac
    done < <(find "$arg" -type f -print0)
done

printf '%-44s %s\n' file agreement
for clip in "$work"/clips/*.clp; do
    name=$(basename "$clip" .clp)
    if ! "$linux/bin/dump-picture" "$linux/bin/mfclp12x.so" "$clip" "$work/$name.linux.ppm" 2>"$work/err"; then
        printf '%-44s Linux: %s\n' "$name" "$(cat "$work/err")"
        continue
    fi
    if ! run_windows dump-picture.exe "$(windows_path "$windows/bin/mfclp12x.dll")" "$(windows_path "$clip")" \
        "$(windows_path "$work")\\$name.wine.ppm" 2>"$work/err"; then
        printf '%-44s Wine: %s\n' "$name" "$(cat "$work/err")"
        continue
    fi
    printf '%-44s %s\n' "$name" "$("$linux/bin/compare-pictures" "$work/$name.linux.ppm" "$work/$name.wine.ppm")"
done
if [ -n "${KEEP:-}" ]; then
    mkdir -p "$KEEP"
    cp "$work"/*.ppm "$KEEP"/ 2>/dev/null || true
fi
