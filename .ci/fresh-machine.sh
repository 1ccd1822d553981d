#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tries the README's two commands as a new user would, on a minimal Debian 12
# built with mmdebstrap (--variant=minbase) from this machine's apt sources:
#
#   .ci/fresh-machine.sh [--with-ci] [WORK_DIR]   (as root; default /tmp/sm2-fresh-machine)
#
# The commands are read from the README (the first block of "The two
# commands") and run as they stand, with bash -c, in a tree unpacked from
# `git archive HEAD` (no .git). On a system without sudo: an ordinary user
# first, who must be refused with the line naming the packages; then root,
# whose runs install them; then the user again, whose runs must pass. On a
# second fresh system with sudo: a user allowed to use it, whose runs must
# install through it and pass. Each command's log is kept in WORK_DIR/logs;
# the two systems are removed at the end. --with-ci runs all of .ci/run
# too, as root on the second system, in a tree of its own without .git.
# CMAKE_BUILD_PARALLEL_LEVEL (default 8) bounds the builds on a shared machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
with_ci=0
if [[ ${1:-} == --with-ci ]]; then
  with_ci=1
  shift
fi
work=${1:-/tmp/sm2-fresh-machine}
[[ $(id -u) == 0 ]] || { echo "fresh-machine.sh: needs root (mmdebstrap, chroot)" >&2; exit 2; }
case $work in "$top" | "$top"/*) echo "fresh-machine.sh: WORK_DIR must be outside the tree" >&2; exit 2 ;; esac

mapfile -t commands < <(sed -n '/^## The two commands$/,/^## /p' "$top/README.md" |
  awk '/^    / { print substr($0, 5); found = 1; next } found { exit }')
((${#commands[@]} == 2)) || { echo "fresh-machine.sh: no two commands in README.md" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work/logs"
commit=$(git -C "$top" rev-parse --short HEAD)
git -C "$top" archive --format=tar -o "$work/tree.tar" "$commit"
mapfile -t sources < <(find /etc/apt/sources.list /etc/apt/sources.list.d \
  \( -name '*.list' -o -name '*.sources' \) -size +0 2>/dev/null)

mounted=()
cleanup() {
  local root
  for root in "${mounted[@]}"; do
    umount -R "$root/dev" 2>/dev/null || true
    umount "$root/proc" 2>/dev/null || true
  done
  for root in "${mounted[@]}"; do rm -rf "$root"; done
}
trap cleanup EXIT

# A minbase system at $work/$1, with the user "builder", and a tree each for
# root and for the user; further arguments go to mmdebstrap.
make_system() {
  local root=$work/$1
  shift
  mmdebstrap --quiet --variant=minbase "$@" bookworm "$root" "${sources[@]}"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mounted+=("$root")
  chroot "$root" useradd --create-home --shell /bin/bash builder
  for home in root home/builder; do
    mkdir "$root/$home/sm2"
    tar -x -f "$work/tree.tar" -C "$root/$home/sm2"
  done
  chroot "$root" chown -R builder:builder /home/builder/sm2
}

# The build trees of the tree $1, and the number of packages installed in
# the system $1: a command that adds a tree built cold ("none": there is no
# tree before or after it), one that adds packages installed them.
build_trees() { find "$1" -maxdepth 1 -name 'build*' -printf '%f\n' | sort; }
installed_count() { chroot "$1" dpkg-query -W -f='${db:Status-Status}\n' | grep -cx installed; }

results=()
# run SYSTEM USER EXPECT COMMAND: EXPECT is "pass", or "refused" for a run
# that must stop before any build with the line that needs root.
run() {
  local system=$1 user=$2 expect=$3 command=$4
  local root=$work/$system home=/root log started status result shown
  shown=${command%%#*}
  shown=${shown%"${shown##*[! ]}"}
  [[ $user == root ]] || home=/home/$user
  log=$work/logs/$(printf '%02d' $((${#results[@]} + 1)))-$system-$user-${shown//[^a-z]/_}.log
  local trees_before trees_after packages_before build
  trees_before=$(build_trees "$root$home/sm2")
  packages_before=$(installed_count "$root")
  echo "---- $system, $user: $shown"
  started=$SECONDS
  status=0
  chroot "$root" runuser -u "$user" -- env -i HOME="$home" USER="$user" LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-8}" \
    bash -c "cd ~/sm2 && $command" >"$log" 2>&1 </dev/null || status=$?
  case $expect in
    pass) ((status == 0)) && result=pass || result="FAIL (exit $status)" ;;
    refused) if ((status == 1)) && grep -q "needs root.*apt-get install --no-install-recommends cmake " "$log" &&
                ! grep -q "^-- Configuring" "$log"; then
               result="pass (refused: $(grep -o 'needs root.*' "$log" | cut -c1-60)...)"
             else
               result="FAIL (exit $status, not refused)"
             fi ;;
  esac
  trees_after=$(build_trees "$root$home/sm2")
  if [[ $trees_after != "$trees_before" ]]; then build=cold
  elif [[ -n $trees_after ]]; then build=warm
  else build=none
  fi
  results+=("$(printf '%-7s %-8s %-20s %-5s %9s %6ss  %s' "$system" "$user" "$shown" "$build" \
    $(($(installed_count "$root") - packages_before)) $((SECONDS - started)) "$result")")
  echo "${results[-1]}"
  [[ $result == pass* ]] || tail -n 30 "$log"
  return 0
}

make_system nosudo
base_packages=$(installed_count "$work/nosudo")
for command in "${commands[@]}"; do run nosudo builder refused "$command"; done
for command in "${commands[@]}"; do run nosudo root pass "$command"; done
for command in "${commands[@]}"; do run nosudo builder pass "$command"; done

make_system sudo --include=sudo
echo 'builder ALL=(ALL) NOPASSWD: ALL' >"$work/sudo/etc/sudoers.d/builder"
chmod 0440 "$work/sudo/etc/sudoers.d/builder"
for command in "${commands[@]}"; do run sudo builder pass "$command"; done
if ((with_ci)); then run sudo root pass "bash .ci/run"; fi

{
  echo "fresh Debian 12 (minbase, $base_packages packages), tree of $commit;" \
    "build: cold if the command made its build tree; installed: packages it added"
  printf '%-7s %-8s %-20s %-5s %9s %7s  %s\n' system user command build installed time result
  printf '%s\n' "${results[@]}"
} | tee "$work/summary.txt"
! grep -q FAIL "$work/summary.txt"
