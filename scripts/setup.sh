#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent; runs as root (or through sudo) on a fresh Debian 12.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  qtbase5-dev qtscript5-dev
  zlib1g-dev libsnappy-dev libzip-dev libcurl4-openssl-dev libvlc-dev vlc-plugin-base
  nginx-light lighttpd varnish openssl xdelta3 zsync curl python3 python3-aiosmtpd
  default-jre-headless default-jdk-headless xvfb xauth
  qt5keychain-dev libsecret-1-0 gnome-keyring dbus
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
