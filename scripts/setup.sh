#!/usr/bin/env bash
# Installs every Debian package the build, tests, demo and benchmarks need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-tools-dev qt6-l10n-tools
  qt6-webengine-dev
  libmariadb-dev mariadb-server mariadb-client
  libssl-dev openssl
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils
  procps iproute2 time
  poppler-utils
  dpkg-dev groff-base bash-completion
  clang-format
  mydumper
  libxxhash-dev libssl-dev libcurl4-openssl-dev python3-aiosmtpd
  libzstd-dev restic
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# The package's own MariaDB service is never used: tests, demo and benchmarks run a throwaway one.
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
