# A headless Windows session: Xvfb plus one persistent wineserver on the
# project's private prefix. Sourced; wine_session_start installs an EXIT trap
# that tears everything down, also when a test fails or hangs.
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

wine64() { "$WINELOADER" "$@"; }

wine_session_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  if [[ -n ${PW_XVFB_PID:-} ]]; then
    kill "$PW_XVFB_PID" 2>/dev/null || true
    wait "$PW_XVFB_PID" 2>/dev/null || true
    PW_XVFB_PID=
  fi
  [[ -n ${PW_SESSION_DIR:-} ]] && rm -rf "$PW_SESSION_DIR"
  return 0
}

wine_session_start() {
  trap wine_session_stop EXIT
  trap 'exit 130' INT TERM
  PW_SESSION_DIR=$(mktemp -d /tmp/pw-session.XXXXXX)
  if [[ -z ${PW_KEEP_DISPLAY:-} || -z ${DISPLAY:-} ]]; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$PW_SESSION_DIR/display" \
      >/dev/null 2>&1 </dev/null &
    PW_XVFB_PID=$!
    for _ in $(seq 100); do [[ -s $PW_SESSION_DIR/display ]] && break; sleep 0.05; done
    [[ -s $PW_SESSION_DIR/display ]] || die "Xvfb did not start"
    export DISPLAY=:$(head -n1 "$PW_SESSION_DIR/display")
  fi
  "$WINESERVER" -p
  # The first program starts services.exe and friends, which keep their
  # inherited output open for the server's life: never on the caller's pipe.
  wine64 cmd /c exit >/dev/null 2>&1 </dev/null || true
  export PW_WINE_SESSION=1
}
