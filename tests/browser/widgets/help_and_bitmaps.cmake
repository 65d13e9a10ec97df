# The tests of the help file, the help window and the drawn bitmaps, included by the widgets' tests.
# They draw offscreen, so they run without a display.
find_package(Qt6 COMPONENTS Test REQUIRED)
add_executable(zolve_browser_help_tests
  ${CMAKE_CURRENT_LIST_DIR}/help_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_viewer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmaps_drawn_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_application.cpp)
target_link_libraries(zolve_browser_help_tests PRIVATE zolve_browser_help zolve_browser_help_text
                      Qt6::Test zolve_test_support GTest::gtest_main GTest::gmock)
gtest_discover_tests(zolve_browser_help_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
