# Shared settings for the project's scripts; sourced, not run.
log() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }
die() { log "error: $*"; exit 1; }

PW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Everything big and machine-specific lives outside the source tree.
PW_CACHE=${PW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane}
PW_DEPS=$PW_CACHE/deps
PW_BUILD=${PW_BUILD:-$PW_ROOT/build}
PW_TRIPLETS=(x86_64-w64-mingw32 i686-w64-mingw32)
# One prefix per checkout, so that two checkouts can test side by side (each
# session ends by killing its prefix's wineserver).
PW_CHECKOUT_ID=$(printf '%s' "$PW_ROOT" | cksum | cut -d' ' -f1)
export WINEPREFIX=${PW_WINEPREFIX:-$PW_CACHE/wine64-$PW_CHECKOUT_ID}
export WINEARCH=win64
export WINELOADER=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=${WINEDEBUG:--all}
# A test may add its own overrides (say, a fake system DLL beside it) through
# PW_WINE_DLLOVERRIDES.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=${PW_WINE_DLLOVERRIDES:+;$PW_WINE_DLLOVERRIDES}"
jobs() { local n; n=$(nproc 2>/dev/null || echo 2); echo "$n"; }
