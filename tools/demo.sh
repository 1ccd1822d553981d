#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds sm2-selftest and runs it on examples/superman.jpg in build-demo/demo,
# after installing the packages of tools/packages/demo that the machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure-packages.sh demo
cmake --workflow --preset demo
