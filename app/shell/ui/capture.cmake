# Capture: the camera list as the menus show it.
list(APPEND CX_SHELL_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_menu.cpp)
list(APPEND CX_SHELL_UI_LIBS cx_capture_engine)
