#!/usr/bin/env bash
# Builds libjpeg-turbo and libpng from Debian's source packages as static MinGW
# libraries for both Windows targets, into $PW_DEPS/<triplet>. zlib comes from
# Debian's libz-mingw-w64-dev. Cached: a finished prefix carries a stamp file.
set -euo pipefail
. "$(dirname "$0")/common.sh"

JPEG_SRC=libjpeg-turbo=1:2.1.5-2
PNG_SRC=libpng1.6=1.6.39-2+deb12u5
stamp_text="$JPEG_SRC $PNG_SRC"

need_build=0
for t in "${PW_TRIPLETS[@]}"; do
  [[ "$(cat "$PW_DEPS/$t/.stamp" 2>/dev/null)" == "$stamp_text" ]] || need_build=1
done
((need_build)) || exit 0

src=$PW_CACHE/src
mkdir -p "$src"
if [[ ! -d $src/jpeg || ! -d $src/png ]]; then
  # Source packages need deb-src entries.
  f=/etc/apt/sources.list.d/debian.sources
  if [[ -f $f ]] && ! grep -q '^Types: deb deb-src' "$f"; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    apt-get update -qq
  elif [[ ! -f $f ]] && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >> /etc/apt/sources.list
    apt-get update -qq
  fi
  work=$(mktemp -d "$src/get.XXXX")
  (cd "$work" && apt-get source -qq --download-only "$JPEG_SRC" "$PNG_SRC" >/dev/null 2>&1 \
     || apt-get source -qq --download-only "${JPEG_SRC%%=*}" "${PNG_SRC%%=*}" >/dev/null)
  (cd "$work" && for d in *.dsc; do dpkg-source -x --no-check "$d" >/dev/null; done)
  rm -rf "$src/jpeg" "$src/png"
  mv "$work"/libjpeg-turbo-*/ "$src/jpeg"
  mv "$work"/libpng1.6-*/ "$src/png"
  rm -rf "$work"
fi

for t in "${PW_TRIPLETS[@]}"; do
  prefix=$PW_DEPS/$t
  [[ "$(cat "$prefix/.stamp" 2>/dev/null)" == "$stamp_text" ]] && continue
  log "building libjpeg-turbo and libpng for $t"
  rm -rf "$prefix" "$PW_CACHE/obj/$t"
  tc=$PW_ROOT/cmake/toolchain-$t.cmake
  cmake -S "$src/jpeg" -B "$PW_CACHE/obj/$t/jpeg" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" \
    -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_JPEG8=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF >/dev/null
  cmake --build "$PW_CACHE/obj/$t/jpeg" -j "$(jobs)" >/dev/null
  cmake --install "$PW_CACHE/obj/$t/jpeg" >/dev/null
  cmake -S "$src/png" -B "$PW_CACHE/obj/$t/png" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" \
    -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY=/usr/$t/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$t/include >/dev/null
  cmake --build "$PW_CACHE/obj/$t/png" -j "$(jobs)" >/dev/null
  cmake --install "$PW_CACHE/obj/$t/png" >/dev/null
  rm -rf "$PW_CACHE/obj/$t"
  echo "$stamp_text" > "$prefix/.stamp"
done
