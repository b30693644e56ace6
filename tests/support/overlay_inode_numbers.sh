#!/bin/sh
# overlay_inode_numbers.sh PROGRAM
#
# Run in a mount namespace of its own (unshare -m --propagation private),
# from a directory that holds index.txt. Mounts a tmpfs on lower/ and another
# on upper/, copies index.txt to lower/index.txt, makes an empty lower/out and
# mounts an overlay of the two with xino=on on merged/, which puts its layer's
# number in the top bits of the inode number of each file of its lower layer.
# Runs PROGRAM merged/index.txt merged/out, then copies merged/out to
# converted, since the mounts go with the namespace.
#
# Exit status: PROGRAM's; 77 when the mounts or their files could not be
# made; 78 when an inode number of the two files fits in 32 bits; cp's when
# converted could not be written.
set -eu

program=$1
{
    mkdir lower upper merged \
        && mount -t tmpfs index-lower lower && mount -t tmpfs index-upper upper \
        && mkdir upper/files upper/work \
        && cp index.txt lower/index.txt && : >lower/out \
        && mount -t overlay -o lowerdir=lower,upperdir=upper/files,workdir=upper/work,xino=on \
            index-merged merged
} || exit 77
# More than ten digits is past 32 bits; the shell's own arithmetic may stop
# at 63.
for file in index.txt out; do
    number=$(stat -c %i "merged/$file") || exit 78
    [ "${#number}" -gt 10 ] || exit 78
done

status=0
"$program" merged/index.txt merged/out || status=$?
cp merged/out converted
exit "$status"
