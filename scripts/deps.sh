#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Makes sure the Debian packages the build and tests need are installed.
# As root on Debian the missing ones are installed with apt-get; elsewhere the caller is told
# what is missing and decides whether that is a skip or a failure.
# Usage: deps.sh PACKAGE...   (exit 0 when all are present afterwards, 1 otherwise)
# A package of another architecture is named with it, as in wine32:i386.
set -u
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "missing packages (${missing[*]}) and not root on Debian to install them" >&2
  exit 1
fi
for pkg in "${missing[@]}"; do
  # wine32 is an i386 package: the architecture must be known before the lists are fetched.
  case "$pkg" in *:i386)
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
  esac
done
echo "installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || {
  echo "apt-get could not install ${missing[*]}" >&2
  exit 1
}
