# The help file's text as a library of its own, without Qt: the browser's widgets read the installed
# file, while `zolve new` writes it onto the installation diskette from this. Both the widgets' and the
# host's lists include this file; the first defines the library.
if(NOT TARGET zolve_browser_help_text)
  set(ZOLVE_HELP_FILE ${ZOLVE_SOURCE_ROOT}/browser/widgets/help_zbrowse.hlp)
  set(ZOLVE_HELP_SOURCE ${CMAKE_BINARY_DIR}/generated/browser/help_text.cpp)
  add_custom_command(
    OUTPUT ${ZOLVE_HELP_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ZOLVE_HELP_FILE} -DOUTPUT=${ZOLVE_HELP_SOURCE}
            -P ${ZOLVE_SOURCE_ROOT}/browser/widgets/help_embed.cmake
    DEPENDS ${ZOLVE_HELP_FILE} ${ZOLVE_SOURCE_ROOT}/browser/widgets/help_embed.cmake
    COMMENT "Embedding the browser's help file")
  add_library(zolve_browser_help_text ${ZOLVE_HELP_SOURCE})
  target_include_directories(zolve_browser_help_text PUBLIC ${ZOLVE_SOURCE_ROOT})
endif()
