#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it as a user and as
# another project would: `nimbal demo` from the prefix, and a small project
# that finds the library with find_package and links it.
#   scripts/check_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The installed tool must not reach back into the build folder.
env -u NIMBAL_PLUGIN LD_LIBRARY_PATH= "$work/prefix/bin/nimbal" demo --spp 1 --out "$work/demo" >"$work/demo.log" 2>&1 ||
  { cat "$work/demo.log"; echo "check_install: nimbal demo failed from the prefix"; exit 1; }
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# The consumer is built by the build's own compiler (a sanitized build's
# libraries need that compiler's runtime).
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cmake -S "$source/tests/data/install-consumer" -B "$work/consumer" "${generator[@]}" \
  ${compiler:+-DCMAKE_CXX_COMPILER="$compiler"} -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 &&
  "$work/consumer/consumer" ||
  { cat "$work/consumer.log"; echo "check_install: a project could not build against the installed library"; exit 1; }
echo "check_install: nimbal demo ran from the prefix; find_package(Nimbal) built and ran a consumer"
