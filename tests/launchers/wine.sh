#!/bin/sh
# Runs a Windows console program under wine in a folder:
#   wine.sh PROGRAM FOLDER STDIN STDOUT STDERR [ARGS...]
# The exit status is the program's (exit(-1) is seen as 255).
#
#   wine.sh --start   prepares the prefix and keeps one wineserver running
#   wine.sh --stop    ends that wineserver and every wine process of the prefix
#
# All runs share one 32-bit prefix: $KIT_WINEPREFIX, or a folder of this user
# in the temporary directory. The first run prepares it when --start has not.
#
# The program's three streams are opened by wine's own command interpreter
# from a batch file, so that they hold nothing but the program's bytes: wine's
# own messages (a crash report, say) go to this script's standard error.
# Nothing of wine's is written into FOLDER.
set -u

prefix=${KIT_WINEPREFIX:-${TMPDIR:-/tmp}/kit-wine-$(id -u)}
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installer, no menu entries in the user's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# Creates the prefix once, however many runs start at the same time.
prepare_prefix() {
  mkdir -p "$(dirname "$prefix")" || exit 125
  (
    flock 9 || exit 125
    [ -f "$prefix/.kit-ready" ] && exit 0
    rm -rf "$prefix"
    wineboot -i > /dev/null 2>&1 || exit 125
    # No debugger on a crash: its report would land in the program's output.
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /t REG_SZ /d '' /f > /dev/null 2>&1 || exit 125
    wineserver -w
    touch "$prefix/.kit-ready"
  ) 9> "$prefix.lock" || { echo "wine.sh: cannot prepare the prefix $prefix" >&2; exit 125; }
}

case "${1:-}" in
  --start)
    prepare_prefix
    # The server stays for the run; should --stop never come, it ends by itself
    # five minutes after the last program.
    wineserver -p300 < /dev/null > /dev/null 2>&1
    # Brings the prefix up to this wine's version and starts its services
    # here, away from the programs' streams.
    wineboot < /dev/null > /dev/null 2>&1
    exit 0 ;;
  --stop)
    [ -d "$prefix" ] && wineserver -k > /dev/null 2>&1
    exit 0 ;;
esac

[ $# -ge 5 ] || { echo "usage: wine.sh PROGRAM FOLDER STDIN STDOUT STDERR [ARGS...]" >&2; exit 125; }
program=$1 folder=$2 input=$3 output=$4 errors=$5
shift 5
[ -f "$program" ] || { echo "wine.sh: no program $program" >&2; exit 125; }
[ -f "$prefix/.kit-ready" ] || prepare_prefix

# A unix path as the prefix's drive Z: (the root) names it.
windows_path() {
  case "$1" in
    /*) path=$1 ;;
    *) path=$(pwd)/$1 ;;
  esac
  printf 'Z:%s' "$path" | tr / '\\'
}

# One word of the batch line: quoted for the C library's argument parser
# (backslashes before the closing quote doubled), with % doubled for cmd.
batch_word() {
  case "$1" in
    *'"'*) echo "wine.sh: an argument holds a double quote: $1" >&2; exit 125 ;;
  esac
  printf ' "%s"' "$(printf '%s' "$1" | sed -e 's/%/%%/g' -e 's/\(\\*\)$/\1\1/')"
}

line="@\"$(windows_path "$program")\""
for word in "$@"; do
  line="$line$(batch_word "$word")" || exit 125
done
line="$line < \"$(windows_path "$input")\" > \"$(windows_path "$output")\""
line="$line 2> \"$(windows_path "$errors")\""

batch=$(mktemp "${TMPDIR:-/tmp}/kit-wine-XXXXXX.bat") || exit 125
printf '%s\r\n' "$line" > "$batch"

cd "$folder" || { rm -f "$batch"; exit 125; }
wine cmd /c "$(windows_path "$batch")" < /dev/null > /dev/null
status=$?
rm -f "$batch"
exit $status
