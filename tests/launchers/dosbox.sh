#!/bin/sh
# Runs a DOS program in DOSBox, headless: PROGRAM FOLDER STDIN STDOUT STDERR [ARGS...]
# The folder is drive C: and the current directory; the program, its batch
# file, the input and the captured output live on drive D:, a folder of their
# own, so that the game folder holds only what the program leaves there.
# DOSBox cannot redirect standard error, so STDERR stays empty. The exit
# status is the program's (0-255), read back through "if errorlevel".
# DOSBOX_MOUNT_OPTIONS adds options to the mount of drive C: (e.g. "-size
# 512,1,100,3": sectors of 512 bytes, one a cluster, 100 clusters of which 3
# are free, which is all the free space that DOS programs see there).
# DOSBOX_MEMORY_TAKEN is described below. DOSBOX_CYCLES sets the emulated
# speed (default max, for a fast test run; the benchmark uses DOSBox's own
# default, auto); DOSBOX_TIMEOUT the seconds after which DOSBox is stopped
# (default 100).
program=$1 folder=$2 input=$3 output=$4 errors=$5
shift 5

work=$(mktemp -d "${TMPDIR:-/tmp}/dosbox-XXXXXX") || exit 125
trap 'rm -rf "$work"' EXIT
mkdir "$work/d" "$work/home"
name=$(basename "$program")
# Arguments with blanks are quoted for the runtime's command-line split.
args=
for arg in "$@"; do
  case $arg in
    *" "*) args="$args \"$arg\"" ;;
    *) args="$args $arg" ;;
  esac
done
cp "$program" "$work/d/$name" && cp "$input" "$work/d/IN.TXT" || exit 125

# The program's run and a status test per value from the highest down: the
# first that holds is it. With DOSBOX_MEMORY_TAKEN=KB, DOSBox's LOADFIX holds
# that much conventional memory during the run (a nested shell runs the
# batch file, so that its status tests see the program's status).
{
  printf '@echo off\r\n'
  printf 'c:\r\n'
  printf 'd:\\%s%s < d:\\IN.TXT > d:\\OUT.TXT\r\n' "$name" "$args"
  status=255
  while [ $status -ge 0 ]; do
    printf 'if errorlevel %d goto s%d\r\n' $status $status
    status=$((status - 1))
  done
  status=255
  while [ $status -ge 0 ]; do
    printf ':s%d\r\necho %d> d:\\STATUS.TXT\r\ngoto end\r\n' $status $status
    status=$((status - 1))
  done
  printf ':end\r\n'
} > "$work/d/PROGRAM.BAT"
if [ -n "${DOSBOX_MEMORY_TAKEN:-}" ]; then
  printf '@echo off\r\nloadfix -%d command /c d:\\PROGRAM.BAT\r\nexit\r\n' \
    "$DOSBOX_MEMORY_TAKEN" > "$work/d/RUN.BAT"
else
  { cat "$work/d/PROGRAM.BAT"; printf 'exit\r\n'; } > "$work/d/RUN.BAT"
fi

cat > "$work/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=auto
cputype=auto
cycles=${DOSBOX_CYCLES:-max}
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=false
ems=false
umb=false
[autoexec]
CONF

# A program that hangs must not leave DOSBox running after the runner has
# given up on it (the runner waits 120 s).
HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout -k 5 "${DOSBOX_TIMEOUT:-100}" dosbox -conf "$work/dosbox.conf" -noconsole \
  -c "mount c \"$folder\" ${DOSBOX_MOUNT_OPTIONS:-}" -c "mount d \"$work/d\"" -c "d:\\RUN.BAT" -c "exit" \
  > "$work/dosbox.log" 2>&1 < /dev/null

: > "$errors"
if [ -f "$work/d/OUT.TXT" ]; then
  cp "$work/d/OUT.TXT" "$output"
else
  : > "$output"
fi
if [ ! -f "$work/d/STATUS.TXT" ]; then
  echo "dosbox.sh: no exit status from $name; DOSBox said:" >&2
  cat "$work/dosbox.log" >&2
  exit 125
fi
exit "$(tr -dc 0-9 < "$work/d/STATUS.TXT")"
