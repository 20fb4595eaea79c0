#!/usr/bin/env bash
# What cmake --install stages works for a new user: the system's gdk-pixbuf-thumbnailer and a Qt
# program open a clipboard file made elsewhere through the staged plug-ins alone. Staged into
# DESTDIR or installed under another prefix, every file stays there and the system's loaders.cache
# is left alone.
# install_test.sh BUILD_DIR GDK_PIXBUF_MODULEDIR QT5_PLUGIN_DIR QUERY_LOADERS THUMBNAILER PICTURE_CHECK QT_READ_IMAGE SYSTEM_LOADERS_CACHE
set -euo pipefail
build=$1 moduledir=$2 qt5_plugins=$3 query_loaders=$4 thumbnailer=$5 picture_check=$6 qt_read_image=$7
system_cache=$8
work=$(mktemp -d)
# The test's installs write the build's install_manifest.txt, which uninstall.cmake reads: the
# one of the user's own last install comes back afterwards.
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then cp -p "$manifest" "$work/user-manifest.txt"; fi
restore_manifest() {
  if [ -f "$work/user-manifest.txt" ]; then cp -p "$work/user-manifest.txt" "$manifest"; else rm -f "$manifest"; fi
}
trap 'restore_manifest; rm -rf "$work"' EXIT
root="$work/root"
cache_state() { stat -c %Y "$system_cache" && sha256sum <"$system_cache"; }
cache_before=$(cache_state)

# The last install, into PREFIX staged under DESTDIR (empty for none), wrote only below PREFIX,
# and every file there is one it lists.
installed_below() {
  local destdir=$1 prefix=$2 outside
  outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
  if [ -n "$outside" ]; then
    echo "FAIL: installed outside $prefix:"
    echo "$outside"
    exit 1
  fi
  if ! diff <(sed "s|^|$destdir|" "$build/install_manifest.txt" | sort) <(find "$destdir$prefix" -type f -o -type l | sort); then
    echo "FAIL: the files below $destdir$prefix are not those the install lists"
    exit 1
  fi
}

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
installed_below "$root" /usr
for plugin in "$root$moduledir/libpixbufloader-clp.so" "$root$qt5_plugins/imageformats/libqclp.so"; do
  runpath=$(readelf -d "$plugin" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case $runpath in
    '$ORIGIN/'*) ;;
    *) echo "FAIL: $plugin has run path '$runpath'"; exit 1 ;;
  esac
done

# clp, installed among the system's programs, finds its libraries and the module in the private
# folder, from wherever it is started.
case $(readelf -d "$root/usr/bin/clp" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p') in
  '$ORIGIN/../'*/mfclp12n) ;;
  *) echo "FAIL: the installed clp has no run path to its private folder"; exit 1 ;;
esac
(cd / && PATH="$root/usr/bin:$PATH" clp --version) >"$work/version.txt"
private=$(dirname "$(find "$root/usr" -name mfclp12x.so)")
if ! grep -qxF "module mfclp12x $(sed -n 's/^clp //p' "$work/version.txt") ($private/mfclp12x.so)" "$work/version.txt"; then
  echo "FAIL: the installed clp does not load the installed module:"
  cat "$work/version.txt"
  exit 1
fi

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

"$root/usr/bin/clp" decode "$work/elsewhere/bands.clp" "$work/clp.png" >/dev/null
"$picture_check" find "$work/clp.png" 8000

# Under a prefix of its own, the plug-ins land below it, beside their private module folder as
# under /usr, and the caches, which are the system's, are left for the user to refresh.
stage="$work/stage"
cmake --install "$build" --prefix "$stage" >"$work/stage.log"
installed_below "" "$stage"
grep -q "Not refreshing the system's loaders.cache" "$work/stage.log" || {
  echo "FAIL: an install under $stage does not say the caches were left alone"
  exit 1
}
[ -f "$stage${moduledir#/usr}/libpixbufloader-clp.so" ] || { echo "FAIL: no loader in $stage${moduledir#/usr}"; exit 1; }
GDK_PIXBUF_MODULEDIR="$stage${moduledir#/usr}" GDK_PIXBUF_MODULE_FILE="$work/stage.cache" "$query_loaders" --update-cache
GDK_PIXBUF_MODULE_FILE="$work/stage.cache" "$thumbnailer" -s 240 "$work/elsewhere/bands.clp" "$work/stage.png"
"$picture_check" find "$work/stage.png" 8000
QT_PLUGIN_PATH="$stage${qt5_plugins#/usr}" QT_QPA_PLATFORM=offscreen "$qt_read_image" "$work/elsewhere/bands.clp" "$work/stage-qt.png"
"$picture_check" find "$work/stage-qt.png" 8000

# Uninstalling takes away every file, from the staged root and from the prefix of its own, where
# no folder is left either; the system's folders in the staged root stay, but the private one goes.
cmake -P "$build/uninstall.cmake" >"$work/uninstall.log"
if [ -n "$(find "$stage" -mindepth 1)" ]; then
  echo "FAIL: uninstalling left this below $stage:"
  find "$stage" -mindepth 1
  exit 1
fi
grep -q "Not refreshing the system's loaders.cache" "$work/uninstall.log" || {
  echo "FAIL: uninstalling from $stage does not say the caches were left alone"
  exit 1
}
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
DESTDIR="$root" cmake -P "$build/uninstall.cmake" >/dev/null
left=$(find "$root/usr" \( -type f -o -type l \) -not -path "$root/usr/share/mime/*" -print)
if [ -n "$left" ] || [ -d "$private" ] || [ -d "$root/usr/share/mfclp12n" ]; then
  echo "FAIL: uninstalling from $root left:"
  echo "$left"
  ls -d "$private" 2>/dev/null
  exit 1
fi

# A mimeapps.list that is there already and is not ours (the distribution's, an administrator's)
# is kept by the install and by the uninstall alike.
theirs="$work/theirs"
mkdir -p "$theirs/share/applications"
printf '[Default Applications]\ntext/plain=their-editor.desktop\n' >"$theirs/share/applications/mimeapps.list"
cp "$theirs/share/applications/mimeapps.list" "$work/their-mimeapps.list"
cmake --install "$build" --prefix "$theirs" >"$work/theirs.log" 2>&1
grep -q "Keeping $theirs/share/applications/mimeapps.list" "$work/theirs.log" || {
  echo "FAIL: the install does not say it kept a mimeapps.list that is not its own"
  exit 1
}
cmake -P "$build/uninstall.cmake" >/dev/null
cmp -s "$theirs/share/applications/mimeapps.list" "$work/their-mimeapps.list" || {
  echo "FAIL: installing and uninstalling did not leave a mimeapps.list that is not ours as it was"
  exit 1
}

if [ "$(cache_state)" != "$cache_before" ]; then
  echo "FAIL: installing rewrote the system's $system_cache"
  exit 1
fi
echo "the staged plug-ins open a clipboard file, and every install stays below its prefix"
