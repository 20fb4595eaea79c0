# The Wine prefix the Windows tests run in, made once before any test program is first run (test
# discovery runs them as they are built), so that parallel runs never race to create it.
set(WINE_PREFIX_STAMP ${MFCLP_WINEPREFIX}.ready)
add_custom_command(OUTPUT ${WINE_PREFIX_STAMP}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
  COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${MFCLP_WINEPREFIX} wineserver --wait
  COMMAND ${CMAKE_COMMAND} -E touch ${WINE_PREFIX_STAMP}
  COMMENT "Making the Wine prefix for the tests"
  VERBATIM)
add_custom_target(wine_prefix DEPENDS ${WINE_PREFIX_STAMP})

