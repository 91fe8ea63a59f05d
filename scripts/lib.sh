# Shared by scripts/test, scripts/run and scripts/bench. Sourced, not run.
# shellcheck shell=bash

ORVELLA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the scripts need; each script passes its own list.
orvella_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

ORVELLA_BUILD_PACKAGES=(cmake ninja-build g++ googletest libbenchmark-dev
  g++-mingw-w64-x86-64 wine wine64 fonts-wine xvfb xdotool x11-apps imagemagick)

orvella_build() {  # preset
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}

# A private Wine: its own prefix under the build folder, its own virtual display, one
# persistent wineserver. orvella_wine_stop ends all three.
orvella_wine_start() {  # build folder
  export WINEPREFIX="$1/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver -k 2>/dev/null || true   # a server left over from an interrupted run
  orvella_display_start || return 1
  if [ ! -f "$WINEPREFIX/.orvella-ready" ]; then
    echo "Preparing the Wine prefix $WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
    # Without a window manager every hidden window would otherwise cost a 2 s wait.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    # A crash must fail the test, not start a debugger that waits forever.
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
    wineserver -w
    touch "$WINEPREFIX/.orvella-ready"
  fi
  wineserver -p
  # The first program of a session starts Wine's own services, which inherit its output; started
  # here they hold /dev/null, not the pipe of a test whose end CTest waits for.
  wine cmd /c exit >/dev/null 2>&1 </dev/null
}

orvella_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  orvella_display_stop
}

# A private Xvfb on the first free display number.
orvella_display_start() {
  local n tries
  for n in $(seq 90 150); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    ORVELLA_XVFB_PID=$!
    export DISPLAY=":$n"
    for tries in $(seq 1 100); do
      xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
      kill -0 "$ORVELLA_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$ORVELLA_XVFB_PID" 2>/dev/null
  done
  echo "No virtual display could be started" >&2
  return 1
}

orvella_display_stop() {
  if [ -n "${ORVELLA_XVFB_PID:-}" ]; then
    kill "$ORVELLA_XVFB_PID" 2>/dev/null
    wait "$ORVELLA_XVFB_PID" 2>/dev/null
    ORVELLA_XVFB_PID=
  fi
}
