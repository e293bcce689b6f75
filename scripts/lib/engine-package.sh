# The stand-in engine installed as the Quorvane package of the current Wine
# prefix; sourced after common.sh.

# pw_install_engine_package <build folder>
pw_install_engine_package() {
  local package="$1/package/Quorvane"
  local support="$WINEPREFIX/drive_c/Program Files/Pellucidworks"
  [[ -d $package ]] || die "the build has no engine package"
  rm -rf "$support/Quorvane"
  mkdir -p "$support"
  cp -r "$package" "$support/Quorvane"
  log "engine package installed in C:\\Program Files\\Pellucidworks\\Quorvane"
}
