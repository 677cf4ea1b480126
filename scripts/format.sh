#!/usr/bin/env bash
# Formats C++ sources with the project's .clang-format.
#   scripts/format.sh [--check] [FILE ...]
# Without files: every tracked source of our own (core, host, src, renderer,
# cli, tests, fuzz, bench); generated tables stay as generated. --check
# changes nothing, names the files that would change and fails if any would.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
command -v clang-format >/dev/null || { echo "format: clang-format is missing (make format installs it)" >&2; exit 1; }
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(git ls-files -- 'core/*' 'host/*' 'src/*' 'renderer/*' 'cli/*' 'tests/*' 'fuzz/*' 'bench/*' |
    grep -E '\.(h|hpp|cpp)$' | grep -vE '(Cie1931Data|HosekWilkieData)\.cpp$')
fi
if [ $check -eq 0 ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
changed=0
for f in "${files[@]}"; do
  if ! clang-format "$f" | cmp -s - "$f"; then echo "$f"; changed=1; fi
done
exit $changed
