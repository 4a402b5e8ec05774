#!/bin/sh
# The Windows launcher's window under Wine, run inside xvfb-run: it opens with its
# title over a scratch installation folder, draws (OpenGL through Wine onto Mesa),
# is pictured, and closes when asked, with exit status 0.
#   window_wine.sh WINE LAUNCHER_EXE PICTURE_PNG
set -eu
wine=$1
exe=$2
picture=$3
title="Vorlix Launcher"

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# A Wine prefix of its own, its server started here, detached, under this display:
# the desktop of the run's shared prefix was made without a display, and a window
# opened there fails.
export WINEPREFIX="$work/wine"
mkdir -p "$WINEPREFIX"
setsid -f wineserver -p </dev/null >/dev/null 2>&1
"$wine" wineboot -i </dev/null >"$work/boot.log" 2>&1
"$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >>"$work/boot.log" 2>&1

mkdir -p "$work/install" "$(dirname "$picture")"
# No update server answers here: the window settles offline.
VORLIX_INSTALL_DIR="Z:$work/install" VORLIX_LAUNCHER_PASSIVE=1 "$wine" "$exe" >"$work/log" 2>&1 &
pid=$!

# The window by its title, once it is shown; Wine's own windows carry other names.
window=
tries=0
while [ -z "$window" ]; do
  for id in $(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\"" 'index($0, t) { print $1 }'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
      window=$id
      break
    fi
  done
  [ -n "$window" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the launcher ended before its window opened:"
    cat "$work/log"
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    echo "no window titled \"$title\" after two minutes"
    exit 1
  fi
  sleep 0.2
done
echo "window $window:"
xwininfo -id "$window" | grep -E "Width|Height|Map State"

# Pictured once it shows more than a cleared background: a frame has been drawn.
tries=0
while :; do
  colours=0
  if xwd -silent -id "$window" >"$work/shot.xwd" 2>/dev/null; then
    xwdtopnm "$work/shot.xwd" 2>/dev/null >"$work/shot.ppm" || true
    colours=$(ppmhist -noheader "$work/shot.ppm" 2>/dev/null | wc -l)
  fi
  [ "$colours" -gt 16 ] && break
  tries=$((tries + 1))
  if [ "$tries" -gt 120 ]; then
    echo "the window shows only $colours colours after a minute"
    exit 1
  fi
  sleep 0.5
done
pnmtopng "$work/shot.ppm" >"$picture"
echo "pictured in $picture ($colours colours)"

# Closed as a user closes it; the launcher ends normally.
"$wine" taskkill /im "$(basename "$exe")" >/dev/null 2>&1 || true
tries=0
while kill -0 "$pid" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ]; then
    echo "the launcher did not end after it was asked to close"
    exit 1
  fi
  sleep 0.2
done
status=0
wait "$pid" || status=$?
pid=
cat "$work/log"
echo "exit status $status"
[ "$status" -eq 0 ]
