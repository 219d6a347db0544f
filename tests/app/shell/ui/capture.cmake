# Capture: the camera list menu on a real wx menu.
list(APPEND CX_SHELL_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_menu_test.cpp)
