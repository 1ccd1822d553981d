#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything in build/ and runs the whole test suite, after installing
# the packages of tools/packages/{demo,test} that the machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure-packages.sh test
cmake --workflow --preset test
