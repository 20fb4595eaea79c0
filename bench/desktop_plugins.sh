#!/usr/bin/env bash
# The desktop plug-ins against the same programs reading the same picture as a PNG: the system's
# gdk-pixbuf-thumbnailer on a 640 x 480 8-bit clipboard file and on clp decode's PNG of it, and
# QImageReader in one process through the Qt plugin and through Qt's PNG reader. The median of
# five runs each, and their ratios.
#   bench/desktop_plugins.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
cmake --build "$build" --target clp make-large-clip pixbufloader-clp qclp5 qt-read-timing mime_database >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/make-large-clip" 640 480 8 "$work/picture.clp"
"$build/bin/clp" decode "$work/picture.clp" "$work/picture.png" >/dev/null

export GDK_PIXBUF_MODULE_FILE="$PWD/$build/plugins/gdk-pixbuf/loaders.cache"
export XDG_DATA_DIRS="$PWD/$build/plugins/share:/usr/share" XDG_DATA_HOME="$work/no-user-data"
export QT_PLUGIN_PATH="$PWD/$build/plugins/qt5" QT_QPA_PLATFORM=offscreen
thumbnailer="$(pkg-config --variable=bindir gdk-pixbuf-2.0)/gdk-pixbuf-thumbnailer"

source bench/timing.sh

clip=() png=()
for _ in 1 2 3 4 5; do
  clip+=("$(time_ns "$thumbnailer" -s 640 "$work/picture.clp" "$work/clip-thumbnail.png")")
  png+=("$(time_ns "$thumbnailer" -s 640 "$work/picture.png" "$work/png-thumbnail.png")")
done
c=$(printf '%s\n' "${clip[@]}" | median)
p=$(printf '%s\n' "${png[@]}" | median)
echo "files: $(stat -c %s "$work/picture.clp") bytes clipboard file, $(stat -c %s "$work/picture.png") bytes PNG"
echo "gdk-pixbuf-thumbnailer, clipboard file: median $((c / 1000)) us"
echo "gdk-pixbuf-thumbnailer, PNG:            median $((p / 1000)) us"
awk -v c="$c" -v p="$p" 'BEGIN { printf "thumbnailer ratio clipboard file / PNG: %.2f\n", c / p }'

qt=$("$build/bin/qt-read-timing" 5 "$work/picture.clp" "$work/picture.png")
qc=$(echo "$qt" | awk 'NR == 1 { print $2 }')
qp=$(echo "$qt" | awk 'NR == 2 { print $2 }')
echo "QImageReader, clipboard file: median $qc us"
echo "QImageReader, PNG:            median $qp us"
awk -v c="$qc" -v p="$qp" 'BEGIN { printf "QImageReader ratio clipboard file / PNG: %.2f\n", c / p }'
