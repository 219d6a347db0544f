#!/usr/bin/env bash
# Installs from Debian only the packages that are missing.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config ccache git
  libwxgtk3.2-dev libatk1.0-dev libpango1.0-dev libpixman-1-dev
  libopencv-dev libopencv-contrib-dev
  libfftw3-dev liblbfgs-dev libcfitsio-dev libbz2-dev
  libusb-1.0-0-dev libudev-dev libxlsxwriter-dev libpugixml-dev libcurl4-openssl-dev libssl-dev
  libsane-dev libtiff-dev libwebp-dev
  ocl-icd-opencl-dev pocl-opencl-icd
  xvfb xauth
  libgl-dev libgl1-mesa-dri
  python3-astropy python3-openpyxl python3-pil
  at-spi2-core python3-pyatspi dbus-x11 xdotool
  libgtest-dev libgmock-dev libbenchmark-dev
  enfuse
  desktop-file-utils appstream dpkg-dev
  clang libclang-rt-14-dev
)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1 || ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
