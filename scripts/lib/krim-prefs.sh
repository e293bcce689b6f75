# The bar's preferences for a run without a user; sourced after
# wine-session.sh, with WINEPREFIX set.

# krim_prefs <NoTM>: a sound generator (there may be no sound card), the
# bottom edge and the ticker, thin enough on Wine's 1024-wide desktop for
# seven instances; NoTM=1: no welcome when nobody is there to answer it.
krim_prefs() {
  local appdata folder
  appdata=$(wine64 cmd /c echo %APPDATA% 2>/dev/null </dev/null | tr -d '\r')
  appdata=${appdata#?:\\}
  folder="$WINEPREFIX/drive_c/${appdata//\\//}/Pellucidworks/Quorvane K-Rim"
  mkdir -p "$folder"
  # On a display the user's own choices are kept once made.
  [[ $1 == 0 && -f "$folder/K-Rim Preferences.txt" ]] && return 0
  printf 'Vers=120\r\nNoTM=%s\r\nVEge=3\r\nVWth=80\r\nVMod=4\r\nASrc="Sound Generator (Fluid)"\r\n' "$1" \
    >"$folder/K-Rim Preferences.txt"
}
