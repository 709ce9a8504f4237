#!/usr/bin/env bash
# The install tree and the .deb of a Release build, one step per CTest test:
#   install        cmake --install into $PACKAGING_WORK/root (prefix /usr), the tree the next
#                  four steps read
#   desktop-entry  the installed desktop entry passes desktop-file-validate, and names a
#                  program and an icon the tree has
#   metainfo       the installed metainfo passes appstreamcli validate --no-net, and names the
#                  installed desktop entry and programs
#   start          the installed program starts offscreen from the tree and ends cleanly
#   chime          a program in the tree's bin/ loads the chime module from the tree
#   build-path     the installed programs and module hold no path into the build folder (a
#                  program that looked there would load what lies at that path on the user's
#                  machine)
#   deb            cpack -G DEB into $PACKAGING_WORK/deb, the package the last two steps read
#   deb-contents   the package holds exactly the expected files, with their modes, and its
#                  programs and module hold no path into the build folder
#   deb-depends    the package's Depends, made by dpkg-shlibdeps, names the Qt 6 libraries
# The build's settings come in PACKAGING_* variables (tests/packaging/CMakeLists.txt).
set -euo pipefail

: "${PACKAGING_BUILD:?}" "${PACKAGING_WORK:?}" "${PACKAGING_APP_ID:?}" "${PACKAGING_BINDIR:?}"
: "${PACKAGING_MODULE:?}" "${PACKAGING_WITH_CLI:?}"
root="$PACKAGING_WORK/root"
bin="$root/usr/$PACKAGING_BINDIR"
desktop_file="$root/usr/share/applications/$PACKAGING_APP_ID.desktop"
metainfo_file="$root/usr/share/metainfo/$PACKAGING_APP_ID.metainfo.xml"
icons="$root/usr/share/icons/hicolor"

fail() { echo "FAILED: $*" >&2; exit 1; }

# The value of KEY in the [Desktop Entry] group of a desktop file.
desktop_value() {
  sed -n '/^\[Desktop Entry\]/,/^\[/p' "$1" | sed -n "s/^$2=//p"
}

# The width and height of a PNG file, from its header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

# Fails when any of the files holds the build folder's path among its strings, in 8-bit text
# or in the UTF-16 of Qt's string literals.
no_build_path() {
  local build elf found
  build=$(realpath "$PACKAGING_BUILD")
  for elf in "$@"; do
    [ -f "$elf" ] || fail "no $elf"
    found=$({ strings -a "$elf"; strings -a -e l "$elf"; } | grep -F -e "$build" -e "$PACKAGING_BUILD" | head -3) || true
    [ -z "$found" ] || fail "$elf holds the build folder's path: $found"
  done
}

# The programs and the module of a tree rooted at $1.
tree_elves() {
  echo "$1/usr/$PACKAGING_BINDIR/pagelift"
  [ "$PACKAGING_WITH_CLI" = 1 ] && echo "$1/usr/$PACKAGING_BINDIR/pagelift-cli"
  echo "$1/usr/$PACKAGING_MODULE"
}

the_deb() {
  local debs=("$PACKAGING_WORK"/deb/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb in $PACKAGING_WORK/deb (run the deb step)"
  echo "${debs[0]}"
}

# Runs an install (cmake --install, cpack) and puts back the build folder's
# install_manifest.txt, which every install rewrites: it lists what the developer installed.
keeping_manifest() {
  local manifest="$PACKAGING_BUILD/install_manifest.txt" kept="$PACKAGING_WORK/install_manifest.kept"
  mkdir -p "$PACKAGING_WORK"
  exec 9>"$PACKAGING_WORK/manifest.lock"
  flock 9
  rm -f "$kept"
  [ -f "$manifest" ] && cp -p "$manifest" "$kept"
  local status=0
  "$@" || status=$?
  if [ -f "$kept" ]; then mv -f "$kept" "$manifest"; else rm -f "$manifest"; fi
  flock -u 9
  return "$status"
}

case "${1:-}" in
install)
  rm -rf "$root"
  DESTDIR="$root" keeping_manifest cmake --install "$PACKAGING_BUILD" --prefix /usr
  # Not part of the install: a second program in bin/ that reports where it found the module.
  cp "$PACKAGING_CHIME_PROBE" "$bin/chime_probe"
  ;;

desktop-entry)
  [ -f "$desktop_file" ] || fail "no desktop entry at $desktop_file"
  report=$(desktop-file-validate "$desktop_file" 2>&1) || fail "desktop-file-validate: $report"
  [ -z "$report" ] || fail "desktop-file-validate has remarks: $report"
  exec_line=$(desktop_value "$desktop_file" Exec)
  [ -x "$bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no program in $bin"
  icon=$(desktop_value "$desktop_file" Icon)
  [ "$icon" = "$PACKAGING_APP_ID" ] || fail "Icon=$icon, expected $PACKAGING_APP_ID"
  grep -q '<svg' "$icons/scalable/apps/$icon.svg" || fail "no scalable icon $icon.svg"
  for size in 48 128; do
    png="$icons/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || fail "no icon $png"
    [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png"), not ${size}x${size}"
  done
  grep -qx 'Categories=Network;FileTransfer;' "$desktop_file" || fail "Categories are not Network;FileTransfer;"
  [ -n "$(desktop_value "$desktop_file" 'Name\[zh_CN\]')" ] || fail "no Name[zh_CN]"
  ;;

metainfo)
  [ -f "$metainfo_file" ] || fail "no metainfo at $metainfo_file"
  appstreamcli validate --no-net "$metainfo_file" || fail "appstreamcli validate --no-net"
  id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo_file")
  [ "$id" = "$PACKAGING_APP_ID" ] || fail "metainfo id $id, expected $PACKAGING_APP_ID"
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo_file")
  [ -f "$root/usr/share/applications/$launchable" ] || fail "launchable $launchable is not installed"
  binaries=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo_file")
  expected=pagelift
  [ "$PACKAGING_WITH_CLI" = 1 ] && expected="pagelift pagelift-cli"
  [ "$(echo $binaries)" = "$expected" ] || fail "metainfo provides '$(echo $binaries)', expected '$expected'"
  for b in $binaries; do [ -x "$bin/$b" ] || fail "metainfo provides $b, which is not in $bin"; done
  ;;

start)
  # A first start with folders of its own; the probe ends the program after its first frame
  # the way closing the window does. The tree is writable, yet it is an install tree (its
  # desktop entry is there), so the program keeps its files in the desktop's folders, not
  # beside itself as a portable copy does.
  home="$PACKAGING_WORK/home"
  rm -rf "$home" "$bin/Download" "$bin/Config.ini" "$bin/Rolay.ini"
  mkdir -p "$home/run" && chmod 700 "$home/run"
  status=0
  out=$(cd "$home" && HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
        LD_PRELOAD="$PACKAGING_PAINT_PROBE" timeout 60 "$bin/pagelift" 2>"$PACKAGING_WORK/start.err") || status=$?
  [ "$status" -eq 0 ] || { cat "$PACKAGING_WORK/start.err" >&2; fail "the installed program ended with status $status"; }
  grep -q '^first-paint-ns=' <<<"$out" || fail "the installed program painted no window"
  for made in "$home/config/pagelift" "$home/data/pagelift" "$home/Downloads/Pagelift"; do
    [ -d "$made" ] || fail "the installed program made no $made"
  done
  for beside in Download Config.ini Rolay.ini; do
    [ ! -e "$bin/$beside" ] || fail "the installed program made $beside beside itself"
  done
  ;;

chime)
  loaded=$(cd / && QT_QPA_PLATFORM=offscreen "$bin/chime_probe") || fail "no chime module found from $bin"
  [ "$(realpath "$loaded")" = "$(realpath "$root/usr/$PACKAGING_MODULE")" ] ||
    fail "the chime module came from $loaded, not from the tree's $PACKAGING_MODULE"
  ;;

build-path)
  mapfile -t elves < <(tree_elves "$root")
  no_build_path "${elves[@]}"
  ;;

deb)
  rm -rf "$PACKAGING_WORK/deb"
  (cd "$PACKAGING_BUILD" && keeping_manifest cpack -G DEB -B "$PACKAGING_WORK/deb")
  the_deb >/dev/null
  ;;

deb-contents)
  deb=$(the_deb)
  listing=$(dpkg-deb --contents "$deb")
  owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
  [ "$owners" = root/root ] || fail "entries not owned by root/root: $owners"
  actual=$(awk '$1 !~ /^d/ { print $1, $6 }' <<<"$listing" | sort)
  expected=$(
    {
      echo "-rwxr-xr-x ./usr/$PACKAGING_BINDIR/pagelift"
      [ "$PACKAGING_WITH_CLI" = 1 ] && echo "-rwxr-xr-x ./usr/$PACKAGING_BINDIR/pagelift-cli"
      echo "-rw-r--r-- ./usr/$PACKAGING_MODULE"
      echo "-rw-r--r-- ./usr/share/applications/$PACKAGING_APP_ID.desktop"
      echo "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/$PACKAGING_APP_ID.svg"
      echo "-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/$PACKAGING_APP_ID.png"
      echo "-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/$PACKAGING_APP_ID.png"
      echo "-rw-r--r-- ./usr/share/metainfo/$PACKAGING_APP_ID.metainfo.xml"
    } | sort)
  diff <(echo "$expected") <(echo "$actual") >&2 || fail "the package's files differ from the expected list (< expected, > in the package)"
  # The package's programs are stripped like its module.
  unpacked="$PACKAGING_WORK/deb/unpacked"
  rm -rf "$unpacked" && dpkg-deb -x "$deb" "$unpacked"
  for elf in "$unpacked/usr/$PACKAGING_BINDIR/pagelift" "$unpacked/usr/$PACKAGING_MODULE"; do
    ! readelf -S "$elf" | grep -q '\.symtab' || fail "$elf is not stripped"
  done
  mapfile -t elves < <(tree_elves "$unpacked")
  no_build_path "${elves[@]}"
  ;;

deb-depends)
  deb=$(the_deb)
  [ "$(dpkg-deb -f "$deb" Package)" = pagelift ] || fail "the package is not called pagelift"
  depends=$(dpkg-deb -f "$deb" Depends)
  [ -n "$depends" ] || fail "the package has no Depends"
  echo "Depends: $depends"
  # The window's libraries, and Qt Multimedia, which only the chime module links.
  for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libqt6multimedia6; do
    grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends names no $lib"
  done
  ;;

*)
  echo "usage: packaging_test.sh install|desktop-entry|metainfo|start|chime|build-path|deb|deb-contents|deb-depends" >&2
  exit 2
  ;;
esac
