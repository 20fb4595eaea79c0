#!/usr/bin/env bash
# eog (GTK), Gwenview (Qt) and ristretto (GTK, which takes a file's type from libmagic) really
# open a clipboard file, and so does a double-click (gio open, which opens the file in the viewer
# the MIME type is associated with): each is started on one, in a fresh X server, and the screen
# is taken again and again until the picture's four colours are on it. ristretto reads libmagic
# with the clipboard file entry the administrator adds to /etc/magic (README.md says how).
# gui_check.sh PICTURE_CHECK LOADER QUERY_LOADERS SYSTEM_LOADER_DIR QT5_PLUGIN_DIR DATA_DIR SHOT_DIR
# It starts its own X server and session bus, under xvfb-run and dbus-run-session.
set -euo pipefail
if [ -z "${MFCLP_GUI_SESSION:-}" ]; then
  export MFCLP_GUI_SESSION=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- "$0" "$@"
fi
picture_check=$1 loader=$2 query_loaders=$3 system_loaders=$4 qt5_plugins=$5 data_dir=$6 shots=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run" "$work/picture" "$shots"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_DIRS="$data_dir:/usr/share"
# eog draws its own icons through the system's loaders, so the cache lists those and ours.
GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" "$query_loaders" "$system_loaders"/*.so "$loader" > "$work/loaders.cache"
export GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" QT_PLUGIN_PATH="$qt5_plugins"

# In a folder of its own, so a viewer that browses the folder finds nothing else.
picture="$work/picture/bands.clp"
"$picture_check" make "$picture"

# The programs gio open started: GIO names the desktop entry in each one's environment, and this
# session's runtime folder tells them from any other session's.
launched_by_gio() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    if tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" &&
       tr '\0' '\n' <"$environ" 2>/dev/null | grep -q '^GIO_LAUNCHED_DESKTOP_FILE='; then
      environ=${environ#/proc/}
      echo "${environ%/environ}"
    fi
  done
}

failures=0
for viewer in eog gwenview ristretto double-click; do
  case $viewer in
    ristretto) MAGIC="/etc/magic:$data_dir/mfclp12n/clp.magic:/usr/share/misc/magic" ristretto "$picture" >"$work/$viewer.log" 2>&1 & ;;
    double-click) gio open "$picture" >"$work/$viewer.log" 2>&1 & ;;
    *) "$viewer" "$picture" >"$work/$viewer.log" 2>&1 & ;;
  esac
  pid=$!
  found=no
  for _ in $(seq 1 120); do
    sleep 0.5
    if import -window root "$shots/$viewer.png" 2>/dev/null &&
       "$picture_check" find "$shots/$viewer.png" > "$work/$viewer-colours.txt"; then
      found=yes
      break
    fi
    # The viewer gave up; gio open itself ends once the viewer is started.
    if [ "$viewer" != double-click ] && ! kill -0 "$pid" 2>/dev/null; then break; fi
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$viewer" = double-click ]; then
    for launched in $(launched_by_gio); do kill "$launched" 2>/dev/null || true; done
  fi
  if [ "$found" = yes ]; then
    echo "$viewer shows the picture ($shots/$viewer.png)"
  else
    echo "FAIL: $viewer never showed the picture; last screenshot $shots/$viewer.png"
    cat "$work/$viewer-colours.txt" "$work/$viewer.log" 2>/dev/null | tail -20
    failures=$((failures + 1))
  fi
done
exit "$((failures > 0))"
