#!/usr/bin/env bash
# Packs the release folders into one archive per system, the files at the
# top of each so that they unpack straight into the game's folder:
#   RELEASE/N2KITDOS.ZIP             from RELEASE/dos
#   RELEASE/N2KITWIN.ZIP             from RELEASE/win32
#   RELEASE/n2kit-linux-i386.tar.gz  from RELEASE/linux-i386
# with Debian's zip and tar (a folder that is not there is left out), prints
# their sizes and checks that each unpacks to its folder
# (tests/release_archives.py).
#
#   scripts/pack_release.sh [RELEASE]   (default release)
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:-release}

packed=()
for target in dos win32 linux-i386; do
  folder=$release/$target
  [ -d "$folder" ] || continue
  case $target in
    dos) archive=N2KITDOS.ZIP ;;
    win32) archive=N2KITWIN.ZIP ;;
    linux-i386) archive=n2kit-linux-i386.tar.gz ;;
  esac
  rm -f "$release/$archive"
  # The files in name order, without the folder's own name in front.
  files=$(cd "$folder" && LC_ALL=C ls -A)
  case $archive in
    *.ZIP) (cd "$folder" && zip -q -X -D "../$archive" $files) ;;
    *.tar.gz) tar -czf "$release/$archive" -C "$folder" --owner=0 --group=0 --numeric-owner \
                --mode=u+w,go-w $files ;;
  esac
  packed+=("$release/$archive")
done

for archive in "${packed[@]}"; do
  printf '%-40s %10d bytes\n' "$archive" "$(stat -c %s "$archive")"
done
python3 tests/release_archives.py "$release"
