#!/bin/sh
# two_tmpfs_mounts.sh PROGRAM
#
# Run in a mount namespace of its own (unshare -m --propagation private),
# from a directory that holds index.txt. Mounts a fresh tmpfs on source/ and
# another on output/, copies index.txt to source/index.txt and makes an empty
# output/out: fresh mounts number their first files alike, so the two are
# different files with one inode number. Runs PROGRAM source/index.txt
# output/out, then copies output/out to converted, since the mounts go with
# the namespace.
#
# Exit status: PROGRAM's; 77 when the mounts or their files could not be
# made; 78 when the two files' inode numbers differ; cp's when converted
# could not be written.
set -eu

program=$1
{
    mkdir source output \
        && mount -t tmpfs index-source source && mount -t tmpfs index-output output \
        && cp index.txt source/index.txt && : >output/out
} || exit 77
[ "$(stat -c %i source/index.txt)" = "$(stat -c %i output/out)" ] || exit 78

status=0
"$program" source/index.txt output/out || status=$?
cp output/out converted
exit "$status"
