#!/bin/sh
# endless_input.sh zeros|letters PROGRAM [ARGUMENT...]
#
# Runs PROGRAM with its arguments and a standard input that never ends and
# never ends a line: the zero device (zeros), or a pipe of "y" after "y"
# (letters). A PROGRAM still running after 10 seconds is ended.
#
# Exit status: PROGRAM's; 124 when it was ended; 64 for another input.
set -eu

input=$1
shift
case $input in
zeros) exec timeout 10 "$@" </dev/zero ;;
letters) yes y | tr -d '\n' | exec timeout 10 "$@" ;;
*)
    echo "endless_input.sh: no input named $input" >&2
    exit 64
    ;;
esac
