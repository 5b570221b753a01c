#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: packages that are
# already present are left alone, and apt is not touched at all when nothing is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libvorbis-dev libogg-dev libvorbisidec-dev libxvidcore-dev
  libssl-dev libcurl4-openssl-dev libsqlite3-dev libasound2-dev libv4l-dev libsdl2-dev libx11-dev
  libfreetype-dev libfontconfig-dev fontconfig libpng-dev
  # Fonts: Liberation has the widths of the faces the layouts were drawn for; DejaVu draws the
  # characters Liberation lacks (Cyrillic, Greek, symbols, a few emoji); WenQuanYi Micro Hei
  # (about 5 MB installed) draws Chinese, Japanese and Korean, which chat lines and user names
  # carry; Symbola (about 2.5 MB) draws the emoji people type (hands, party, fire, rocket...) as
  # outlines, which the font engine draws as it draws every other character.
  fonts-liberation2 fonts-dejavu-core fonts-wqy-microhei fonts-symbola
  xvfb xdotool imagemagick
  # The display tests run once more under a small window manager, which places, moves, minimises,
  # focuses and closes windows by itself as a desktop does; xprop tells when it has started and
  # xmessage is the other program it gives the keyboard to.
  openbox x11-utils
  # The display tests copy and paste through the display's clipboard and primary selection as
  # another program does.
  xclip
  python3
  # The libFuzzer harnesses (scripts/fuzz.sh): clang and its sanitizer and fuzzer run-times.
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
