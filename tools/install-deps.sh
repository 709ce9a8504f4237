#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Pagelift need,
# only those that are missing. Runs as root (CI) or through sudo.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev qt6-multimedia-dev libqt6svg6 libqt6multimedia6
  libboost-dev libpcre2-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-arphic-uming fonts-wqy-zenhei
  # Qt's own texts in Chinese (qtbase_zh_CN.qm: standard buttons, the folder chooser).
  qt6-translations-l10n
  curl
  # TLS: the HTTP client's OpenSSL, and the certificates the tests make and trust.
  libssl-dev openssl ca-certificates
  # The X11 tests (tests/x11) run their windows on a private X server, read them back through
  # xcb and type and click through its XTEST extension.
  xvfb libxcb1-dev libxcb-xtest0-dev
  # The packaging tests: the validators of desktop entries and AppStream metainfo, and cpack's
  # .deb with dpkg-shlibdeps (dpkg-dev; readelf of binutils comes with g++).
  desktop-file-utils appstream dpkg-dev
  # The code's format (tools/format.sh and its test) and git, which lists the files.
  clang-format git
  # Real proxies for the HTTP client's and the command line's tests: tinyproxy (HTTP and
  # CONNECT) and microsocks (SOCKS5, with and without a password).
  tinyproxy microsocks
  # The proxy's password in the desktop's Secret Service (libsecret), and a real one for its
  # test: gnome-keyring-daemon under a private dbus-run-session.
  libsecret-1-dev gnome-keyring dbus-daemon
)
# The fuzz preset's compiler and its sanitizer and libFuzzer runtimes (fuzz/run.sh asks for them).
if [ "${PAGELIFT_WITH_FUZZ:-0}" = 1 ]; then packages+=(clang libclang-rt-14-dev); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
