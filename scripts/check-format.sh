#!/usr/bin/env bash
# Checks that every C++ file is formatted as .clang-format says, and names each one that is
# not (fix: clang-format -i FILE).
#   bash scripts/check-format.sh            the files git tracks, as they are in the tree
#   bash scripts/check-format.sh --staged   the files staged for the next commit, as staged
#                                           (the pre-commit hook of scripts/install-hooks.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --staged ]]; then
  status=0
  while IFS= read -r -d '' file; do
    git show ":$file" | clang-format --dry-run --Werror --assume-filename="$file" ||
      { echo "check-format: $file is not formatted as staged" >&2; status=1; }
  done < <(git diff --cached --name-only --diff-filter=ACMR -z -- '*.cpp' '*.h')
  exit $status
fi
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
