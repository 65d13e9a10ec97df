# The browser's help window and its drawn bitmaps, a library of their own beside the widgets, which
# include this file. The help file's text is a second library, without Qt, for the installation diskette.
include(${CMAKE_CURRENT_LIST_DIR}/help_text.cmake)

add_library(zolve_browser_help
  ${CMAKE_CURRENT_LIST_DIR}/help_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_viewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmaps_drawn.cpp)
target_include_directories(zolve_browser_help PUBLIC ${ZOLVE_SOURCE_ROOT})
target_link_libraries(zolve_browser_help PUBLIC Qt6::Widgets zolve_common zolve_platform_dos)
