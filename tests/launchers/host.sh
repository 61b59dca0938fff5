#!/bin/sh
# Runs a native program in a folder: PROGRAM FOLDER STDIN STDOUT STDERR [ARGS...]
# The exit status is the program's.
program=$1 folder=$2 input=$3 output=$4 errors=$5
shift 5
cd "$folder" || exit 125
# An output of "-" leaves standard output closed.
[ "$output" = - ] && exec "$program" "$@" < "$input" 2> "$errors" >&-
exec "$program" "$@" < "$input" > "$output" 2> "$errors"
