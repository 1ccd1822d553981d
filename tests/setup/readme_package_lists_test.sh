#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README shows each job's list of tools/packages/ as it stands, on a line
# "    <job>: <packages>" in the order of the file.
#   readme_package_lists_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
failed=0
for job in demo test package ci; do
  listed=$(sed 's/#.*//' "$source_dir/tools/packages/$job" | xargs)
  shown=$(sed -n "s/^    $job: //p" "$source_dir/README.md")
  if [[ $shown != "$listed" ]]; then
    echo "README.md shows the $job list as '$shown', tools/packages/$job holds '$listed'"
    failed=1
  fi
done
exit "$failed"
