# Main frame tests.
list(APPEND CX_SHELL_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/main_frame_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_messages_test.cpp)
# Each edition's menu bar: its menus and the commands it carries.
list(APPEND CX_SHELL_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/edition_menus_test.cpp)
