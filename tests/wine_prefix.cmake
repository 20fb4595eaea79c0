# The Wine prefix the Windows tests run in, made once before any test program is first run (test
# discovery runs them as they are built), so that parallel runs never race to create it.
set(WINE_PREFIX_STAMP ${MFCLP_WINEPREFIX}.ready)
# Wine draws a face it does not have in a face of its own choosing, not by fontconfig's aliases:
# the replacements send the common Windows faces to their metric-compatible Liberation faces, as
# the Linux build's fonts do, so that text compares between the two.
set(WINE_FONT_REPLACEMENTS "Arial=Liberation Sans" "Times New Roman=Liberation Serif"
  "Courier New=Liberation Mono")
set(wine_font_commands)
foreach(replacement IN LISTS WINE_FONT_REPLACEMENTS)
  string(REPLACE "=" ";" pair "${replacement}")
  list(GET pair 0 face)
  list(GET pair 1 substitute)
  list(APPEND wine_font_commands COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add
    "HKCU\\Software\\Wine\\Fonts\\Replacements" /v "${face}" /d "${substitute}" /f)
endforeach()
add_custom_command(OUTPUT ${WINE_PREFIX_STAMP}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
  ${wine_font_commands}
  COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${MFCLP_WINEPREFIX} wineserver --wait
  COMMAND ${CMAKE_COMMAND} -E touch ${WINE_PREFIX_STAMP}
  DEPENDS ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Making the Wine prefix for the tests"
  VERBATIM)
add_custom_target(wine_prefix DEPENDS ${WINE_PREFIX_STAMP})

