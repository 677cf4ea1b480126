#!/usr/bin/env bash
# Installs the Debian packages the build needs; silent and fast when all are present.
#   scripts/bootstrap.sh [fuzz] [format]
# fuzz adds clang with its libFuzzer runtime (make fuzz), format adds
# clang-format (make format).
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config ccache python3
  zlib1g-dev libdeflate-dev libisal-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  libassimp-dev
  libtinyobjloader-dev
  libopenexr-dev
  libembree-dev
)
for extra in "$@"; do
  case $extra in
    fuzz) packages+=(clang) ;;
    format) packages+=(clang-format) ;;
    *) echo "bootstrap: unknown group $extra" >&2; exit 2 ;;
  esac
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

install_missing() {
  local missing=()
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "bootstrap: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_missing "${packages[@]}"

# libFuzzer's runtime comes in a package named after clang's major version.
if [[ " $* " == *" fuzz "* ]]; then
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  if [ -n "$major" ] && apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1; then
    install_missing "libclang-rt-$major-dev"
  fi
fi
