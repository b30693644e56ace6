#!/usr/bin/env bash
# Counts both converters' instructions a line on the bench's 3 MB source with
# callgrind, by part of the path: reading the piece, the entry rule, writing
# the line, and the rest (the run's loop, the directory rule, start-up).
#   bench/profile.sh
# The tree is the Release build with debug information, so that each
# instruction is put in the part by the functions it was inlined from, and
# at fixed addresses; a call into the C library counts in the part it is
# called from.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/callgrind_parts.sh
build_profile_tree
make_counted_source
profile_by_part "$PROFILE_TREE"
