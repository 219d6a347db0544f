# Main frame tests.
list(APPEND CX_SHELL_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app_icons_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit_zoom_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_bar_tables_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_frame_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_messages_test.cpp)
