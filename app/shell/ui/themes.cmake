# The undo/redo pane (the visual styles and themed controls are the shared
# controls', app/controls).
list(APPEND CX_SHELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/undo_pane.cpp)
list(APPEND CX_SHELL_UI_LIBS cx_controls cx_ui lirrak cx_win)
