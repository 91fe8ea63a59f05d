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

ORVELLA_BUILD_PACKAGES=(cmake ninja-build g++ googletest libbenchmark-dev nlohmann-json3-dev
  g++-mingw-w64-x86-64 wine wine64 fonts-wine xvfb xdotool x11-apps imagemagick)

# scripts/package's Windows Installer builder (wixl, and msitools to complete its tables) and
# signing tool; its tests also make a certificate.
ORVELLA_PACKAGE_PACKAGES=(wixl msitools osslsigncode)
ORVELLA_PACKAGE_TEST_PACKAGES=("${ORVELLA_PACKAGE_PACKAGES[@]}" openssl)

# The fuzz targets' compiler and libFuzzer (clang's runtime holds the engine the targets link).
ORVELLA_FUZZ_PACKAGES=(cmake ninja-build clang-14 libclang-rt-14-dev libfuzzer-14-dev nlohmann-json3-dev)

orvella_build() {  # preset
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}

# A private Wine: its own prefix under the build folder, its own virtual display, one
# persistent wineserver. orvella_wine_stop ends all three.
orvella_wine_start() {  # build folder
  # No Mono or Gecko installers; and no menu builder, which every shortcut saved in the Start Menu
  # (the Startup folders' tests save many) starts, holding the saving test's output open.
  export WINEPREFIX="$1/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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

# Runs every fuzz target of build/fuzz for the given seconds, one after the other, each from its
# seed corpus (tests/fuzz/corpus/<target>) and what earlier runs found (build/fuzz/run/<target>);
# a failing input is kept there too, never in the source tree. Prints one line per target and
# sets ORVELLA_FUZZ_SUMMARY; returns non-zero on any finding.
orvella_fuzz_targets() {  # seconds
  local seconds=$1 source name binary work log rc executions findings status=0
  local targets=0 total_executions=0 total_findings=0
  for source in "$ORVELLA_ROOT"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    binary="$ORVELLA_ROOT/build/fuzz/tests/fuzz/$name"
    work="$ORVELLA_ROOT/build/fuzz/run/$name"
    log="$work/log"
    mkdir -p "$work/corpus" "$work/findings"
    rm -f "$work/findings/"*
    # A unit that runs for 10 s is a hang; the fuzzer stops at its first finding.
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
      -artifact_prefix="$work/findings/" "$work/corpus" "$ORVELLA_ROOT/tests/fuzz/corpus/$name" \
      >"$log" 2>&1 </dev/null
    rc=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    findings=$(find "$work/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
      -o -name 'oom-*' \) | wc -l)
    [ "$rc" -ne 0 ] && [ "$findings" -eq 0 ] && findings=1
    echo "$name: ${executions:-0} executions, $findings findings"
    if [ "$findings" -ne 0 ]; then
      status=1
      grep -E -A 30 '^==[0-9]+==|Property broken|runtime error|ERROR: libFuzzer' "$log" | head -n 60 |
        grep . || tail -n 5 "$log"
      echo "  log: $log; failing input in $work/findings/ (run it again: $binary <file>)"
    fi
    targets=$((targets + 1))
    total_executions=$((total_executions + ${executions:-0}))
    total_findings=$((total_findings + findings))
  done
  ORVELLA_FUZZ_SUMMARY="$targets targets, $total_executions executions, $total_findings findings"
  [ "$targets" -gt 0 ] || { ORVELLA_FUZZ_SUMMARY="no fuzz target found"; status=1; }
  return "$status"
}
