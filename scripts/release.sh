#!/usr/bin/env bash
# Builds the release: for every deliverable target that has a preset, a folder
# release/<target>/ with its three programs and makepatch on Linux and Windows
# (stripped), and the player's guide N2KIT.TXT (with the guide for upgrade
# authors where makepatch is), in CR LF on the Windows and DOS folders; then
# one archive per system from those folders (scripts/pack_release.sh), with
# their sizes. Needs the toolchains and zip that scripts/test.sh installs.
# Ends with `file` on every program.
set -euo pipefail
cd "$(dirname "$0")/.."

template=$(< doc/player_guide.txt)
# The guide's name is the kit's own on every system: the archives unpack into
# the game's folder, where a README.TXT is the game's.
kit_guide=N2KIT.TXT
presets=$(cmake --list-presets=configure)
built=()

for target in linux-i386 win32 dos; do
  grep -q "\"$target\"" <<< "$presets" || continue
  case $target in
    linux-i386)
      system="32-bit Linux"
      programs=(patcher mapreset cfgedit) names=(patcher mapreset cfgedit)
      author=makepatch
      strip=strip crlf=no
      start="Open a terminal, change to the game's folder (cd) and type the program's
name with ./ in front of it, for example ./patcher. The programs are 32-bit
and need no libraries; a 64-bit x86 Linux runs them as they are." ;;
    win32)
      system="32-bit Windows"
      programs=(PATCHER.EXE MAPRESET.EXE CFGEDIT.EXE) names=(PATCHER MAPRESET CFGEDIT)
      author=MAKEPATCH.EXE
      strip=i686-w64-mingw32-strip crlf=yes
      start="Open a Command Prompt, change to the game's folder (cd) and type the
program's name, for example PATCHER. Start them from the prompt: a program
started by a double click closes its window as soon as it ends." ;;
    dos)
      system="DOS"
      programs=(PATCHER.COM MAPRESET.COM CFGEDIT.COM) names=(PATCHER MAPRESET CFGEDIT)
      author=""
      strip="" crlf=yes
      start="At the DOS prompt, change to the game's folder (cd) and type the
program's name, for example PATCHER. They need a 386 or later." ;;
  esac

  cmake --preset "$target" > /dev/null
  cmake --build --preset "$target"

  out=release/$target
  rm -rf "$out"
  mkdir -p "$out"
  for program in "${programs[@]}" $author; do
    cp "build/$target/bin/$program" "$out/$program"
    [ -z "$strip" ] || "$strip" "$out/$program"
  done

  guide=${template//@SYSTEM@/"$system"}
  guide=${guide//@START@/"$start"}
  guide=${guide//@PATCHER@/"${names[0]}"}
  guide=${guide//@MAPRESET@/"${names[1]}"}
  guide=${guide//@CFGEDIT@/"${names[2]}"}
  # The folders with makepatch end their guide with the one for upgrade authors.
  if [ -n "$author" ]; then
    authors=$(< doc/author_guide.txt)
    authors=${authors//@MAKEPATCH@/"${author%.EXE}"}
    guide="$guide"$'\n\n\n'"${authors//@PATCHER@/"${names[0]}"}"
  fi
  if [ "$crlf" = yes ]; then
    printf '%s\n' "$guide" | sed 's/$/\r/' > "$out/$kit_guide"
  else
    printf '%s\n' "$guide" > "$out/$kit_guide"
  fi
  built+=("$out")
done

scripts/pack_release.sh release

if command -v file > /dev/null; then
  for out in "${built[@]}"; do
    file "$out"/*
  done
else
  echo "release.sh: install the package file to see what was built" >&2
fi
