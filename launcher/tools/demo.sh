#!/usr/bin/env bash
# Runs the launcher's demo from a build folder that has launcher_demo and
# launcher_demo_site: starts the local release site, writes launcher.cfg beside
# a copy of the demo launcher, installs into <build>/demo/install and keeps the
# screenshots in <build>/demo/screenshots. Without a display it runs under Xvfb
# and plays the player's part (install, verify and repair, PLAY).
#
#   demo.sh <build folder> [--check]
#
# --check (for CTest): fails unless the demo game was installed and started.
set -euo pipefail
build=$(cd "$1" && pwd)
check=${2:-}
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/bin" "$demo/install" "$demo/screenshots"
cp "$build/launcher/tools/launcher_demo" "$demo/bin/"

site_out="$demo/site.log"
"$build/launcher/tools/launcher_demo_site" "$build/demo-site/server.pem" "$build/demo-site/server-key.pem" \
  "$build/dev-release-key/release-private.pem" >"$site_out" 2>&1 &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null || true' EXIT
site=""
for _ in $(seq 100); do
  site=$(head -n 1 "$site_out" 2>/dev/null || true)
  [[ "$site" == https://* ]] && break
  kill -0 "$site_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ "$site" != https://* ]]; then
  echo "demo: the release site did not start" >&2
  cat "$site_out" >&2
  exit 1
fi
printf 'site=%s\n' "$site" >"$demo/bin/launcher.cfg"
echo "demo: release site at $site"

export VORLIX_INSTALL_DIR="$demo/install"
status=0
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -z "$check" ]]; then
  "$demo/bin/launcher_demo" "$demo/screenshots" || status=$?
else
  echo "demo: no one at a display: the launcher runs under Xvfb and plays by itself"
  xvfb-run -a -s "-screen 0 1280x800x24" "$demo/bin/launcher_demo" "$demo/screenshots" --auto || status=$?
fi

echo "demo: installed into $VORLIX_INSTALL_DIR:"
(cd "$VORLIX_INSTALL_DIR" && find . -type f | sort | sed 's/^/  /')
started=""
if [[ -f "$VORLIX_INSTALL_DIR/demo-game-started.txt" ]]; then
  started=$(tail -n 1 "$VORLIX_INSTALL_DIR/demo-game-started.txt")
  echo "demo: the demo game was started ($started)"
fi
echo "demo: screenshots of each phase are in $demo/screenshots"
if [[ -n "$check" ]]; then
  [[ $status -eq 0 && -n "$started" ]] || { echo "demo: the demo did not install and start the game" >&2; exit 1; }
  [[ "$(cat "$VORLIX_INSTALL_DIR/version.txt")" == "0.9.0-demo" ]] || { echo "demo: version.txt is wrong" >&2; exit 1; }
  ls "$demo/screenshots"/*-ready.png >/dev/null
fi
exit "$status"
