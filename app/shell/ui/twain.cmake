# Image acquisition: the CTwain state machine and the main frame's commands,
# over the scan source manager.
list(APPEND CX_SHELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/twain_mixin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_frame_twain.cpp)
list(APPEND CX_SHELL_UI_LIBS cx_scan_ui cx_scan cx_ui cx_win)
