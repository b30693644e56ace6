#!/usr/bin/env bash
# Builds the release of the last commit into OUTPUT-DIRECTORY (build-release
# in the tree when none is given): the source archive, the Debian package,
# the Windows zip, the DOS zip and floppy image, and their SHA256SUMS.
#
# Everything is built from the source archive itself, in a scratch
# directory, dated by the last commit (SOURCE_DATE_EPOCH) and with that
# directory mapped out of the programs' debugging information and so out of
# their build ids: the same commit gives the same bytes wherever and
# whenever it is built. Refuses a tree with uncommitted changes, whose files
# the release would not hold, and an output directory that holds files.
set -euo pipefail

if (($# > 1)); then
    echo "Usage: packaging/release.sh [OUTPUT-DIRECTORY]" >&2
    exit 1
fi
tree=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m "${1:-$tree/build-release}")
cd "$tree"

if [[ -n $(git status --porcelain) ]]; then
    echo "release.sh: the tree has uncommitted changes; commit or stash them first" >&2
    exit 1
fi
version=$(sed -n 's/^project(index_converters VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
if [[ -z $version ]]; then
    echo "release.sh: no project version found in CMakeLists.txt" >&2
    exit 1
fi
if [[ -e $output && -n $(ls -A "$output") ]]; then
    echo "release.sh: $output is not empty; name a new or empty directory" >&2
    exit 1
fi

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC0 LC_ALL=C
umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CXXFLAGS="-ffile-prefix-map=$work/="
unset LDFLAGS

# step DESCRIPTION COMMAND...: runs COMMAND quietly; shows its output if it fails.
step() {
    echo "release.sh: $1"
    shift
    if ! "$@" >"$work/step.log" 2>&1; then
        cat "$work/step.log"
        echo "release.sh: failed: $*" >&2
        exit 1
    fi
}

name=index-converters-$version
source=$work/$name
step "source archive $name.tar.gz" \
    bash -o pipefail -c 'git archive --format=tar --prefix="$1/" HEAD | gzip -9n >"$2"' \
    archive "$name" "$work/$name.tar.gz"
tar -xzf "$work/$name.tar.gz" -C "$work"

build() { # build DIRECTORY CMAKE-OPTION...
    local directory=$1
    shift
    cmake -S "$source" -B "$directory" -DINDEX_BUILD_TESTS=OFF "$@"
    cmake --build "$directory" -j"$(nproc)"
}
step "Linux programs" build "$work/linux"
step "Debian package" bash -c 'cd "$1" && cpack' cpack "$work/linux"
packages=("$work"/linux/index-converters_"$version"_*.deb)
if ((${#packages[@]} != 1)) || [[ ! -f ${packages[0]} ]]; then
    echo "release.sh: cpack made no single index-converters_${version}_*.deb" >&2
    exit 1
fi
# lintian leaves scratch files in TMPDIR.
step "the package checked by lintian" \
    env TMPDIR="$work" lintian --fail-on error,warning "${packages[0]}"
step "Windows programs" build "$work/windows" \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
step "DOS programs" build "$work/dos" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/dos-i386.cmake"

mkdir -p "$output"
cp "$work/$name.tar.gz" "${packages[0]}" "$output/"
cp "$work/windows/index-converters-windows.zip" "$output/$name-windows.zip"
cp "$work/dos/index-converters-dos.zip" "$output/$name-dos.zip"
cp "$work/dos/index-converters-dos.img" "$output/$name-dos.img"
(cd "$output" && sha256sum -- * >SHA256SUMS)
echo "release.sh: $output:"
(cd "$output" && ls -l)
