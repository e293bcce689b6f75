# Configure and build helpers; sourced after common.sh.

# pw_configure <flavour> [cmake args...]: configures build/<flavour> once.
pw_configure() {
  local flavour=$1; shift
  local dir=$PW_BUILD/$flavour args=()
  case $flavour in
    win64) args=(-DCMAKE_TOOLCHAIN_FILE="$PW_ROOT/cmake/toolchain-x86_64-w64-mingw32.cmake") ;;
    win32) args=(-DCMAKE_TOOLCHAIN_FILE="$PW_ROOT/cmake/toolchain-i686-w64-mingw32.cmake") ;;
    native) args=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
    bench) args=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DPW_BENCH=ON) ;;
    tsan) args=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DPW_TSAN=ON) ;;
    fuzz) args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPW_FUZZ=ON) ;;
    *) die "unknown flavour $flavour" ;;
  esac
  if [[ ! -f $dir/build.ninja ]]; then
    PW_DEPS=$PW_DEPS cmake -S "$PW_ROOT" -B "$dir" -G Ninja -Wno-dev "${args[@]}" "$@" >"$dir.configure.log" 2>&1 \
      || { mkdir -p "$dir"; cat "$dir.configure.log" >&2; die "configuring $flavour failed"; }
  fi
}

# pw_build <flavour> [cmake args...]: configures build/<flavour> once, then builds.
pw_build() {
  local flavour=$1 dir=$PW_BUILD/$1
  pw_configure "$@"
  log "building $flavour"
  # Progress lines are noise; errors and warnings stay. With pipefail the
  # pipeline fails exactly when the build does.
  if ! cmake --build "$dir" -j "$(jobs)" -- -k 0 | { grep -vE '^\[[0-9]+/[0-9]+\] ' || true; }; then
    die "building $flavour failed"
  fi
}
