#!/usr/bin/env bash
# What cmake --install stages works for a new user: the system's gdk-pixbuf-thumbnailer and a Qt
# program open a clipboard file made elsewhere through the staged plug-ins alone.
# install_test.sh BUILD_DIR GDK_PIXBUF_MODULEDIR QT5_PLUGIN_DIR QUERY_LOADERS THUMBNAILER PICTURE_CHECK QT_READ_IMAGE
set -euo pipefail
build=$1 moduledir=$2 qt5_plugins=$3 query_loaders=$4 thumbnailer=$5 picture_check=$6 qt_read_image=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
for plugin in "$root$moduledir/libpixbufloader-clp.so" "$root$qt5_plugins/imageformats/libqclp.so"; do
  runpath=$(readelf -d "$plugin" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case $runpath in
    '$ORIGIN/'*) ;;
    *) echo "FAIL: $plugin has run path '$runpath'"; exit 1 ;;
  esac
done

# A new user: an empty home, and only the staged root's data and the system's.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_DIRS="$root/usr/share:/usr/share"
mkdir -p "$HOME" "$work/elsewhere"
update-mime-database "$root/usr/share/mime"
GDK_PIXBUF_MODULEDIR="$root$moduledir" GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" "$query_loaders" --update-cache
export GDK_PIXBUF_MODULE_FILE="$work/loaders.cache"

"$picture_check" make "$work/elsewhere/bands.clp"
"$thumbnailer" -s 240 "$work/elsewhere/bands.clp" "$work/thumbnail.png"
"$picture_check" find "$work/thumbnail.png" 8000

QT_PLUGIN_PATH="$root$qt5_plugins" QT_QPA_PLATFORM=offscreen "$qt_read_image" "$work/elsewhere/bands.clp" "$work/qt.png"
"$picture_check" find "$work/qt.png" 8000
echo "the staged plug-ins open a clipboard file"
