# Visual styles, themed controls, colour and edit controls, undo/redo pane.
list(APPEND CX_SHELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/themed_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colour_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo_pane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/black_tab_art.cpp)
list(APPEND CX_SHELL_UI_LIBS cx_ui lirrak cx_win)
