#!/bin/sh
# Installs the tools the benchmark runs beside KOBRI: the two menu programs it
# is compared with, the system-call tracer, the instruction counter and tmux
# for the arrow check (make bench-setup; make bench itself installs nothing).
# Nothing is installed that is already there.
set -eu

missing=""
need() {
    # $1: a command the benchmark runs, $2: the Debian package that has it
    command -v "$1" >/dev/null 2>&1 || missing="$missing $2"
}
need dialog dialog
need whiptail whiptail
need strace strace
need valgrind valgrind
need callgrind_annotate valgrind
need tmux tmux

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
echo "bench/setup.sh: installing$missing" >&2
$SUDO apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
