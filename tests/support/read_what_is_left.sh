#!/bin/sh
# read_what_is_left.sh PROGRAM [ARGUMENT...]
#
# Stands for the shell at a terminal behind PROGRAM: runs it with its
# arguments, then reads the next line from standard input, as that shell
# would read its next command, and prints it as "left: LINE".
#
# Exit status: 0, whatever PROGRAM's.
set -u

"$@"
read -r rest
echo "left: $rest"
