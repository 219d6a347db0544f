# The main frame's side of the live windows: opening sources in them,
# passing requests on, the toolbar's list boxes.
list(APPEND CX_SHELL_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_frame_live.cpp)
list(APPEND CX_SHELL_UI_LIBS cx_view_live framix lirrak cx_ui cx_registry cx_win)
