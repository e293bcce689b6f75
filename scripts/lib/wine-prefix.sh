#!/usr/bin/env bash
# Creates a private 64-bit Wine prefix (the tests' or the run command's):
# virtual desktop (frames and fast windows without a window manager) and Wine's
# own fonts in C:\windows\Fonts.
set -euo pipefail
. "$(dirname "$0")/common.sh"

[[ -f $WINEPREFIX/.pw-ready ]] && exit 0
log "creating Wine prefix $WINEPREFIX"
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
unset DISPLAY
"$WINELOADER" wineboot -i >/dev/null 2>&1 </dev/null || true
"$WINESERVER" -w
[[ -f $WINEPREFIX/system.reg ]] || die "wineboot did not create $WINEPREFIX"
"$WINELOADER" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 </dev/null
"$WINELOADER" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1 </dev/null
"$WINESERVER" -w
cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
touch "$WINEPREFIX/.pw-ready"
