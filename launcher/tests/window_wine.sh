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

# poll CHECK GIVE_UP TRIES SECONDS: runs CHECK until it succeeds, SECONDS apart;
# after TRIES more failures GIVE_UP says why and the test fails.
poll() {
  tries=0
  until "$1"; do
    tries=$((tries + 1))
    if [ "$tries" -gt "$3" ]; then
      "$2"
      exit 1
    fi
    sleep "$4"
  done
}

# The window by its title, once it is shown; Wine's own windows carry other names.
window=
window_shown() {
  for id in $(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\"" 'index($0, t) { print $1 }'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
      window=$id
      return 0
    fi
  done
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the launcher ended before its window opened:"
    cat "$work/log"
    exit 1
  fi
  return 1
}
no_window() { echo "no window titled \"$title\" after two minutes"; }
poll window_shown no_window 600 0.2
echo "window $window:"
xwininfo -id "$window" | grep -E "Width|Height|Map State"

# Pictured once it shows more than a cleared background: a frame has been drawn.
colours=0
frame_drawn() {
  colours=0
  if xwd -silent -id "$window" >"$work/shot.xwd" 2>/dev/null; then
    xwdtopnm "$work/shot.xwd" 2>/dev/null >"$work/shot.ppm" || true
    colours=$(ppmhist -noheader "$work/shot.ppm" 2>/dev/null | wc -l)
  fi
  [ "$colours" -gt 16 ]
}
no_frame() { echo "the window shows only $colours colours after a minute"; }
poll frame_drawn no_frame 120 0.5
pnmtopng "$work/shot.ppm" >"$picture"
echo "pictured in $picture ($colours colours)"

# Closed as a user closes it; the launcher ends normally.
"$wine" taskkill /im "$(basename "$exe")" >/dev/null 2>&1 || true
launcher_ended() { ! kill -0 "$pid" 2>/dev/null; }
still_running() { echo "the launcher did not end after it was asked to close"; }
poll launcher_ended still_running 300 0.2
status=0
wait "$pid" || status=$?
pid=
cat "$work/log"
echo "exit status $status"
[ "$status" -eq 0 ]
