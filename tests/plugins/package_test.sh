#!/usr/bin/env bash
# The Debian packages install and remove cleanly in a throwaway root made here (dpkg --root), and
# both times the caches that gdk-pixbuf's and shared-mime-info's triggers refresh say what is
# there: installed, the loader is in loaders.cache, image/x-clp in the MIME database, and clp runs
# from the root's /usr/bin; removed, no file of the packages is left, the cache names no missing
# loader, and gdk-pixbuf still reads a PNG without a word about it.
# The root holds two stand-ins for the system's packages: each declares the system package's own
# trigger interests, read from the system's dpkg database, and refreshes the cache as that
# package's postinst does, inside the root. Needs root, for dpkg; skipped (77) otherwise.
# package_test.sh BUILD_DIR QUERY_LOADERS THUMBNAILER PICTURE_CHECK
set -euo pipefail
build=$1 query_loaders=$2 thumbnailer=$3 picture_check=$4
if [ "$(id -u)" != 0 ]; then
  echo "dpkg --root needs root; skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack could not make the packages"
}
packages=("$work"/packages/*.deb)
[ ${#packages[@]} -ge 2 ] || fail "cpack made ${#packages[@]} packages"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
loaders=/usr/lib/$multiarch/gdk-pixbuf-2.0/2.10.0/loaders
cache=$(dirname "$loaders")/loaders.cache

# stand_in NAME SYSTEM_PACKAGE POSTINST_BODY: a package that declares SYSTEM_PACKAGE's triggers.
stand_in() {
  local name=$1 system=$2 body=$3 dir="$work/stand-ins/$1"
  mkdir -p "$dir/DEBIAN"
  cat >"$dir/DEBIAN/control" <<CONTROL
Package: $name
Version: 1
Architecture: all
Maintainer: tests <tests@invalid>
Description: stand-in for $system in a throwaway root
CONTROL
  grep '^interest' "$(dpkg-query --control-path "$system" triggers)" >"$dir/DEBIAN/triggers"
  [ -s "$dir/DEBIAN/triggers" ] || fail "$system declares no trigger interest"
  printf '#!/bin/sh\nset -e\n%s\n' "$body" >"$dir/DEBIAN/postinst"
  chmod 755 "$dir/DEBIAN/postinst"
  dpkg-deb --root-owner-group -b "$dir" "$work/stand-ins/$name.deb" >/dev/null
}
stand_in stand-in-gdk-pixbuf "libgdk-pixbuf-2.0-0:$(dpkg --print-architecture)" \
  "mkdir -p \"\$DPKG_ROOT$loaders\"
\"$query_loaders\" \$(find \"\$DPKG_ROOT$loaders\" -name '*.so' | LC_ALL=C sort) >\"\$DPKG_ROOT$cache\""
stand_in stand-in-shared-mime-info shared-mime-info \
  "mkdir -p \"\$DPKG_ROOT/usr/share/mime/packages\"
update-mime-database \"\$DPKG_ROOT/usr/share/mime\""

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The maintainer scripts run outside the root (the root has no shell), with DPKG_ROOT naming it;
# the packages' other dependencies are the system's, which the root does not list.
in_root() {
  dpkg --root="$root" --log="$work/dpkg.log" --force-script-chrootless --force-depends "$@" >>"$work/dpkg.out" 2>&1 || {
    cat "$work/dpkg.out"
    fail "dpkg $* failed"
  }
}
in_root -i "$work"/stand-ins/*.deb
in_root -i "${packages[@]}"

names=$(for package in "${packages[@]}"; do dpkg-deb -f "$package" Package; done)
for name in $names; do
  [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$name")" = "install ok installed" ] ||
    fail "$name is not installed"
done
grep -q "libpixbufloader-clp.so" "$root$cache" || fail "the root's loaders.cache does not list the loader"
grep -q "image/x-clp" "$root/usr/share/mime/types" || fail "the root's MIME database does not know image/x-clp"
[ -f "$root/usr/share/man/man1/clp.1.gz" ] || fail "no manual page"
[ -f "$root/usr/share/bash-completion/completions/clp" ] || fail "no completion"
version=$("$root/usr/bin/clp" --version)
grep -q "^module mfclp12x .* ($root/usr/lib/$multiarch/mfclp12n/mfclp12x.so)$" <<<"$version" ||
  fail "the root's clp does not load the root's module"
"$picture_check" make "$work/bands.clp"
"$root/usr/bin/clp" decode "$work/bands.clp" "$work/clp.png" >/dev/null
"$picture_check" find "$work/clp.png" 8000 >/dev/null
# What the installed packages' triggers listed is what a viewer uses: the system's thumbnailer
# through the root's caches alone, for a new user with an empty home.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_DIRS="$root/usr/share:/usr/share"
mkdir -p "$HOME"
GDK_PIXBUF_MODULE_FILE="$root$cache" "$thumbnailer" -s 240 "$work/bands.clp" "$work/thumbnail.png"
"$picture_check" find "$work/thumbnail.png" 8000 >/dev/null

# A double-click: the type of a clipboard file of any name, and the viewer it opens in, the first
# of the package's list that is installed, as GIO and xdg-mime tell them; libmagic knows the
# type once the package's entry is added to the administrator's magic, as the README says.
export XDG_CONFIG_HOME="$work/home/.config" XDG_CONFIG_DIRS="$work/no-config"
unset XDG_CURRENT_DESKTOP
cp "$work/bands.clp" "$work/BANDS.DAT"
[ "$(xdg-mime query filetype "$work/BANDS.DAT")" = image/x-clp ] || fail "xdg-mime does not know a clipboard file"
viewer=""
for app in $(sed -n 's/^image\/x-clp=//p' "$root/usr/share/applications/mimeapps.list" | head -n 1 | tr ';' ' '); do
  if [ -f "/usr/share/applications/$app" ]; then viewer=$app; break; fi
done
[ -n "$viewer" ] || fail "no viewer the package names is installed here"
[ "$(xdg-mime query default image/x-clp)" = "$viewer" ] || fail "xdg-mime opens image/x-clp with '$(xdg-mime query default image/x-clp)', not $viewer"
gio_answer=$(gio mime image/x-clp)
grep -q "^Default application for .*image/x-clp.*: $viewer$" <<<"$gio_answer" || fail "GIO opens image/x-clp with: $gio_answer"
magic="/etc/magic:$root/usr/share/mfclp12n/clp.magic:/usr/share/misc/magic"
[ "$(MAGIC=$magic file -b --mime-type "$work/BANDS.DAT")" = image/x-clp ] || fail "libmagic does not know the package's entry"

in_root -r $names
for name in $names; do
  status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$name" 2>/dev/null || true)
  case $status in "" | *not-installed | "deinstall ok config-files") ;; *) fail "$name is still '$status'" ;; esac
done
left=$(for package in "${packages[@]}"; do dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\.||'; done |
  while read -r path; do if [ -f "$root$path" ] || [ -L "$root$path" ]; then echo "$path"; fi; done)
[ -z "$left" ] || fail "removing left $left"
[ ! -e "$root/usr/lib/$multiarch/mfclp12n" ] || fail "removing left the private folder"
if grep -q "clp" "$root$cache"; then fail "the root's loaders.cache still names the loader"; fi
if grep -q "image/x-clp" "$root/usr/share/mime/types"; then fail "the MIME database still knows image/x-clp"; fi
[ ! -e "$root/usr/bin/clp" ] || fail "clp is still there"
gio_answer=$(gio mime image/x-clp 2>&1 || true)
if grep -q "^Default application" <<<"$gio_answer"; then fail "GIO still opens image/x-clp with a viewer"; fi
[ -z "$(xdg-mime query default image/x-clp)" ] || fail "xdg-mime still opens image/x-clp with a viewer"
GDK_PIXBUF_MODULE_FILE="$root$cache" "$thumbnailer" -s 64 "$work/clp.png" "$work/png-thumbnail.png" 2>"$work/png.err"
[ -s "$work/png-thumbnail.png" ] || fail "gdk-pixbuf no longer reads a PNG"
[ ! -s "$work/png.err" ] || fail "reading a PNG said: $(cat "$work/png.err")"
echo "the packages install and remove in a throwaway root, and leave its caches true both times"
