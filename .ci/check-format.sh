#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a C++ file of the tree is not laid out as .clang-format says.
# The files are git's (so a build tree's are never looked at); a tree
# without .git, unpacked from a tarball, is searched outside its build trees.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$PWD" ]]; then
  git ls-files -z '*.cpp' '*.h'
else
  find . \( -path './build' -o -path './build-*' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 --no-run-if-empty clang-format-14 --dry-run --Werror
